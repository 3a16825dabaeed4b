#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tobrisk {

struct X11Connection;

// A top-level window as the window manager lists it.
struct ClientWindow {
  std::uint32_t id = 0;
  std::int32_t pid = 0;  // its _NET_WM_PID; 0 when it announces none

  bool operator==(const ClientWindow&) const = default;
};

// What terminal focusing needs of the window system. Main thread only.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // The managed windows, topmost first; empty without a display or an EWMH window manager.
  virtual std::vector<ClientWindow> clientWindows() = 0;
  // Asks the window manager to bring the window to the front and focus it (on its own desktop);
  // false when the request could not be sent.
  virtual bool activate(std::uint32_t window) = 0;
};

// The X server named by DISPLAY (X11 or XWayland), through xcb and its EWMH helpers. Connects at
// the first call, and again after the connection broke.
class X11WindowSystem final : public WindowSystem {
 public:
  X11WindowSystem();
  ~X11WindowSystem() override;
  std::vector<ClientWindow> clientWindows() override;
  bool activate(std::uint32_t window) override;
  // The window the window manager calls active (_NET_ACTIVE_WINDOW); 0 when none or unknown.
  std::uint32_t activeWindow();

 private:
  bool connect();
  std::unique_ptr<X11Connection> connection_;
};

}  // namespace tobrisk
