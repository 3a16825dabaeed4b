#include "island/FullScreenDetector.h"

#include <cmath>
#include <optional>

namespace tobrisk {

namespace FullScreenDetector {

bool covers(const Rect& window, const NotchScreen& screen) {
  const Rect& frame = screen.frame;
  const double topMargin = screen.safeAreaTop > 40 ? screen.safeAreaTop : 40;
  return std::abs(window.minX() - frame.minX()) <= tolerance &&
         std::abs(window.width - frame.width) <= tolerance &&
         std::abs(window.maxY() - frame.maxY()) <= tolerance &&
         window.minY() <= frame.minY() + topMargin + tolerance &&
         window.height >= frame.height - 50;
}

bool isFullScreenAppFrontmost(const NotchScreen& screen, DisplaySystem& display) {
  const std::optional<FrontmostApp> front = display.frontmostApplication();
  if (!front) return false;
  if (front->pid && *front->pid == display.ownProcess()) return false;
  for (const ScreenWindow& window : display.onScreenWindows()) {
    // A window without a process of its own belongs to the front app only when it is the active
    // window itself.
    const bool ofFront = front->pid ? window.pid == front->pid : window.id == front->window;
    if (!ofFront || !window.normal || !window.fullScreen || !window.bounds) continue;
    if (covers(*window.bounds, screen)) return true;
  }
  return false;
}

}  // namespace FullScreenDetector

}  // namespace tobrisk
