#pragma once

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <optional>

#include "session/Scheduler.h"

class QPainter;

namespace tobrisk {

// The small mark that tells an item's display state at a glance: a pixel glyph, or moving dots
// while it works. A value drawn into a (size + 2) square frame.
struct StateGlyph {
  IslandItem item;
  double size = 13;

  enum class Content { permission, failed, update, dots, compacting, stale, check };
  Content content() const;
  // The glyph's colour (for the dots, the source's).
  QColor color() const;
  QSizeF frameSize() const { return {size + 2, size + 2}; }
  // Moving dots want a frame every 1/12 s; a glyph never.
  std::optional<double> redrawInterval() const;

  // Draws into the frame whose top-left corner is `origin`; `t` is the timeline's time in
  // seconds, which moves the dots.
  void paint(QPainter& painter, const QPointF& origin, double t) const;
};

}  // namespace tobrisk
