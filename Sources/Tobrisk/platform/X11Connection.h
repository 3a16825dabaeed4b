#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <memory>

namespace tobrisk {

// One connection to the X server named by DISPLAY, with the EWMH atoms interned. The window and
// display facts share it so the two cannot drift apart in how they connect.
struct X11Connection {
  xcb_connection_t* xcb = nullptr;
  xcb_ewmh_connection_t ewmh{};
  int screen = 0;
  bool hasAtoms = false;

  X11Connection() = default;
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;
  ~X11Connection();

  // Keeps `connection` usable: leaves a working one alone, else connects afresh (made on first
  // use, and again after the server went away). False without a display or when it fails.
  static bool ensure(std::unique_ptr<X11Connection>& connection);

  // The managed windows into `list` (the caller wipes it): the stacking list, bottom to top, with
  // `stacked` set, else the plain list of window managers without one. False when there is neither.
  bool clientList(xcb_ewmh_get_windows_reply_t& list, bool& stacked);
};

}  // namespace tobrisk
