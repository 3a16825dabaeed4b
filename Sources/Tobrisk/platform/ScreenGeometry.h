#pragma once

#include <optional>
#include <string>

namespace tobrisk {

// A point in points, y growing downwards.
struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// A rectangle in points (Qt's logical pixels), y growing downwards.
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;

  double minX() const { return x; }
  double minY() const { return y; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  double midX() const { return x + width * 0.5; }
  bool operator==(const Rect&) const = default;
};

// What the island needs to know of one screen. Frames are in desktop coordinates: origin at the
// top-left of the primary screen, y growing downwards.
struct NotchScreen {
  std::string name;
  Rect frame;
  // The frame without the desktop's panels; its top edge sits below a top panel.
  Rect visibleFrame;
  // Height of the area at the top that a camera housing hides, 0 when there is none.
  double safeAreaTop = 0;
  // Widths of the usable top areas left and right of a camera housing, when the screen has one.
  std::optional<double> auxiliaryTopLeftWidth;
  std::optional<double> auxiliaryTopRightWidth;

  bool operator==(const NotchScreen&) const = default;
};

}  // namespace tobrisk
