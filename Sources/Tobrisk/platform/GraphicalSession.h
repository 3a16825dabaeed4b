#pragma once

#include <optional>
#include <string>

namespace tobrisk {

// Which of Qt's platforms the app asks for. The island hangs from the top centre of a screen above
// every other window, which a Wayland client cannot do, so the app is an X11 client: on a
// Wayland desktop through XWayland.
struct GraphicalSession {
  // The platform to ask Qt for; nothing leaves Qt's choice (QT_QPA_PLATFORM set by the user).
  std::optional<std::string> platform;
  // Why the app cannot start here, in one sentence; nothing when it can.
  std::optional<std::string> refusal;

  // From the values of QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY (null or empty: unset).
  static GraphicalSession choose(const char* qpaPlatform, const char* display,
                                 const char* waylandDisplay);
};

}  // namespace tobrisk
