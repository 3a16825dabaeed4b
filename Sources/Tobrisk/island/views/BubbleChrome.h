#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

class QPainter;

namespace tobrisk {

// The black shape behind a bubble, drawn so that the bubble drips out of the island: its body
// drops from inside the island's lower edge on a thinning neck of goo while it widens from a pill
// to its full width; at the end a tail points back up at the island and a faint rim and shadow
// appear. One number, `separation` (0 … 1), drives the whole morph. A value, drawn in a canvas 16
// points taller than the bubble whose top-left corner the caller gives.
struct BubbleChrome {
  static constexpr double bodyTop = 16;    // the bubble's top edge in the canvas
  static constexpr double islandEdge = 6;  // the island's lower edge in the canvas
  static constexpr double tailWidth = 26;
  static constexpr double tailHeight = 8;
  static constexpr double tailMargin = 13;
  static constexpr double rimOpacity = 0.12;
  static constexpr double rimWidth = 0.5;
  static constexpr double shadowOpacity = 0.5;
  static constexpr double shadowRadius = 4;

  double separation = 1;
  QSizeF size{};  // the bubble's
  std::optional<double> aimX =
      std::nullopt;  // where the tail points, in the bubble's x; no tail without it
  double islandLower = 0, islandUpper = 0;  // the island's extent in the bubble's x

  // Everything one frame draws, in canvas coordinates.
  struct Frame {
    double p = 0;
    double yOffset = 0;
    QRectF body;            // the capsule's rectangle
    QPainterPath tail;      // empty without one
    double blur = 0;        // the goo phase while above 0.2
    double rim = 0;         // the rim's strength, 0 … 1
    double shadow = 0;      // the shadow's opacity
    QPainterPath neck;      // goo phase only; may be empty
    QRectF islandEdgeRect;  // goo phase only
    bool goo() const { return blur > 0.2; }
  };
  Frame frame() const;

  // The tail: a bump 26 wide and up to 8 high on the body's top edge (1 into the body); empty
  // once it is 0.1 high or less.
  static QPainterPath tail(double x, double top, double grow);
  // A capsule filling the rectangle.
  static QPainterPath capsule(const QRectF& rect);

  // Draws the frame with the canvas's top-left corner at `origin`.
  void paint(QPainter& painter, const QPointF& origin) const;
};

// ramp(start, length) of a progress p, and the smoothstep used by the island's morphs.
double morphRamp(double p, double start, double length);
double smoothStep(double x);

}  // namespace tobrisk
