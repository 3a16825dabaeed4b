#pragma once

#include "platform/ScreenGeometry.h"
#include "platform/DisplaySystem.h"

namespace tobrisk {

// Whether the application in front covers a screen in full-screen mode, so that the island can
// keep out of its way. Stateless; asked afresh each time. Main thread only.
namespace FullScreenDetector {

// How far a full-screen window's edges may stray from the screen's.
inline constexpr double tolerance = 4;

// True when one on-screen window of the frontmost application other than this app is an ordinary
// window in full-screen state that covers the screen. Missing facts count as not full-screen.
bool isFullScreenAppFrontmost(const NotchScreen& screen, DisplaySystem& display);

// Whether a window's bounds cover the screen: left edge, width and bottom within the tolerance,
// top no lower than the screen's top plus the larger of 40 and its camera housing, and height at
// most 50 short of the screen's.
bool covers(const Rect& window, const NotchScreen& screen);

}  // namespace FullScreenDetector

}  // namespace tobrisk
