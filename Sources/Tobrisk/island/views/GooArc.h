#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace tobrisk {

// The liquid bridge from the island body's upper-right corner flare round towards the settings
// orb: at 0 merged into the body, at 1 a thin quarter ring. A value drawn in the orb's drawing
// rectangle, whose top-left corner the caller gives.
struct GooArc {
  static constexpr int points = 37;

  double separation = 0;
  QPointF wall{};  // relative to the drawing rectangle
  double realFlare = 0;

  // A point of the arc at curve parameter t, pulled from the flare (0) to the outer curve (1).
  QPointF arcPoint(double t, double pull) const;

  struct Frame {
    double p = 0;
    double pull = 0;
    double halfSpan = 0;
    double strokeWidth = 0;
    double blur = 0;
    double neck = 0;
    QPainterPath arc;
    bool goo() const { return blur > 0.2; }
  };
  Frame frame() const;
  // Nothing at 0.001 or less; the plain stroke once the blur is 0.2 or less; else the goo.
  void paint(QPainter& painter, const QRectF& drawing) const;
};

}  // namespace tobrisk
