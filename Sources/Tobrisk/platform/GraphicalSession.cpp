#include "platform/GraphicalSession.h"

namespace tobrisk {

namespace {
bool set(const char* value) { return value != nullptr && value[0] != '\0'; }
}  // namespace

GraphicalSession GraphicalSession::choose(const char* qpaPlatform, const char* display,
                                          const char* waylandDisplay) {
  if (set(qpaPlatform)) return {};
  if (set(display)) return {"xcb", std::nullopt};
  if (set(waylandDisplay)) {
    return {std::nullopt,
            "Tobrisk needs XWayland: this Wayland session sets no DISPLAY, and a Wayland window "
            "cannot place itself at the top of the screen above other windows."};
  }
  return {std::nullopt,
          "Tobrisk needs a graphical session (X11 or XWayland), and neither DISPLAY nor "
          "WAYLAND_DISPLAY is set."};
}

}  // namespace tobrisk
