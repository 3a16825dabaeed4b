#pragma once

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <optional>

namespace tobrisk {

// Three dots that bob out of step and melt together while they are close: work in progress.
struct GooDotsShape {
  double time = 0;

  // The dots and the bridges between close neighbours, centred in `rect` and sized by its
  // shorter side; non-zero fill.
  QPainterPath path(const QRectF& rect) const;
};

struct GooDots {
  QColor color;
  double size = 16;             // side of the square frame
  std::optional<double> phase;  // a still frame at this time; moving when absent

  // The shape's time at timeline time t: the phase, or 5.2·t.
  double shapeTime(double t) const;
  // Moving dots want a frame every 1/12 s; still ones never.
  std::optional<double> redrawInterval() const;
  // Draws into the size × size frame whose top-left corner is `origin`.
  void paint(QPainter& painter, const QPointF& origin, double t) const;
};

}  // namespace tobrisk
