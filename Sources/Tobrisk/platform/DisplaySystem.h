#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ScreenGeometry.h"

class QScreen;

namespace tobrisk {

struct X11Connection;

// The application in front: the owner of the window the window manager calls active.
struct FrontmostApp {
  std::uint32_t window = 0;
  std::optional<std::int32_t> pid;  // its _NET_WM_PID, when it announces one
  bool operator==(const FrontmostApp&) const = default;
};

// A window shown now: mapped, not minimised, on the current desktop (or on every desktop).
struct ScreenWindow {
  std::uint32_t id = 0;
  std::optional<std::int32_t> pid;
  bool normal = true;       // an ordinary application window: not a dock, desktop, menu or tooltip
  bool fullScreen = false;  // the window manager shows it in full-screen state
  std::optional<Rect> bounds;  // in desktop coordinates, like the screens' frames
  bool operator==(const ScreenWindow&) const = default;
};

// What the island's geometry and its full-screen check need of the screens and the window
// manager. Main thread only. Missing facts are reported as absent, never as failures.
class DisplaySystem {
 public:
  virtual ~DisplaySystem() = default;
  // The connected screens in the platform's order; empty when there is none.
  virtual std::vector<NotchScreen> screens() = 0;
  // Nothing when no window is active or the window manager does not say.
  virtual std::optional<FrontmostApp> frontmostApplication() = 0;
  // The windows shown now, topmost first; empty without a display or an EWMH window manager.
  virtual std::vector<ScreenWindow> onScreenWindows() = 0;
  // This app's own process, to tell its windows from another application's.
  virtual std::int32_t ownProcess() = 0;
};

// The facts Qt has of one screen. Linux screens report no camera housing.
NotchScreen notchScreen(const QScreen& screen);

// Qt's screens, and the X server named by DISPLAY (X11 or XWayland) through xcb and its EWMH
// helpers for the windows. Connects at the first call that needs the server, and again after the
// connection broke.
class X11DisplaySystem final : public DisplaySystem {
 public:
  X11DisplaySystem();
  ~X11DisplaySystem() override;
  std::vector<NotchScreen> screens() override;
  std::optional<FrontmostApp> frontmostApplication() override;
  std::vector<ScreenWindow> onScreenWindows() override;
  std::int32_t ownProcess() override;

 private:
  bool connect();
  std::unique_ptr<X11Connection> connection_;
};

}  // namespace tobrisk
