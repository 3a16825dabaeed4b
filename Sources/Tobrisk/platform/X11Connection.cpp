#include "platform/X11Connection.h"

#include <cstdlib>

namespace tobrisk {

X11Connection::~X11Connection() {
  if (hasAtoms) xcb_ewmh_connection_wipe(&ewmh);
  if (xcb != nullptr) xcb_disconnect(xcb);
}

bool X11Connection::ensure(std::unique_ptr<X11Connection>& connection) {
  if (connection && xcb_connection_has_error(connection->xcb) == 0) return true;
  connection.reset();
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') return false;
  auto fresh = std::make_unique<X11Connection>();
  fresh->xcb = xcb_connect(display, &fresh->screen);
  if (xcb_connection_has_error(fresh->xcb) != 0) return false;
  xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(fresh->xcb, &fresh->ewmh);
  if (cookies == nullptr || xcb_ewmh_init_atoms_replies(&fresh->ewmh, cookies, nullptr) == 0)
    return false;
  fresh->hasAtoms = true;
  connection = std::move(fresh);
  return true;
}

bool X11Connection::clientList(xcb_ewmh_get_windows_reply_t& list, bool& stacked) {
  stacked = xcb_ewmh_get_client_list_stacking_reply(
                &ewmh, xcb_ewmh_get_client_list_stacking(&ewmh, screen), &list, nullptr) != 0;
  return stacked ||
         xcb_ewmh_get_client_list_reply(&ewmh, xcb_ewmh_get_client_list(&ewmh, screen), &list,
                                        nullptr) != 0;
}

}  // namespace tobrisk
