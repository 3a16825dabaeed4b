#pragma once

#include <QColor>
#include <QPointF>

#include "island/views/PixelGlyph.h"
#include "session/Scheduler.h"

class QPainter;

namespace tobrisk {

// What stands for an alert in the compact row (size 14) and in a bubble (size 11): a glyph by
// the alert's level, in a square of size + 2.
struct AlertMark {
  IslandItem item{};
  double size = 14;

  PixelGlyph::Kind kind() const;
  QColor color() const;
  double side() const { return size + 2; }
  // Drawn in the square whose top-left corner is `origin`.
  void paint(QPainter& painter, const QPointF& origin) const;
};

}  // namespace tobrisk
