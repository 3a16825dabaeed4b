#pragma once

#include <QColor>
#include <QRectF>
#include <string>

class QPainter;

namespace tobrisk {

// A download's progress as 20 pixel cells, filled from the left. A value 8 points high; its
// parent gives the width.
struct PixelProgress {
  static constexpr int cells = 20;
  static constexpr double height = 8;
  static constexpr double cellHeight = 4;

  double value = 0;  // the fraction done; below 0 fills none, above 1 all
  QColor color{};

  int filled() const;
  // The cell rectangles in `frame`, left to right.
  QRectF cell(const QRectF& frame, int index) const;
  void paint(QPainter& painter, const QRectF& frame) const;
  // "Download progress", and the percentage rounded half away from zero.
  static std::string accessibleLabel();
  std::string accessibleValue() const;
};

}  // namespace tobrisk
