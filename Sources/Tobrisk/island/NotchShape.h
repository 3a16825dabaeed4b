#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QTransform>

namespace tobrisk {

// The island's outline: as wide as its rectangle along the top edge, flaring out in two ears of
// `topRadius` that meet the screen's top, and narrower by twice that below them with corners of
// `bottomRadius`. Radii too large for the rectangle are reduced, negative ones drawn as 0.
struct NotchShape {
  double topRadius = 0;
  double bottomRadius = 0;

  bool operator==(const NotchShape&) const = default;

  // The radii as drawn in `rect`.
  struct Radii {
    double top = 0, bottom = 0;
    bool operator==(const Radii&) const = default;
  };
  Radii effectiveRadii(const QRectF& rect) const;

  QPainterPath path(const QRectF& rect) const;

  // The shape `fraction` of the way from this one to `to` (0 is this, 1 is `to`): both radii move
  // together, so an animation draws every radius in between.
  NotchShape interpolated(const NotchShape& to, double fraction) const;
};

// The island's appear-and-vanish look: an element grows down and out of the top centre when it
// comes and shrinks back into it when it goes. `active` is the hidden end of that transition.
class GrowFromTop {
 public:
  static constexpr double hiddenScaleX = 0.6;
  static constexpr double hiddenScaleY = 0.2;

  explicit GrowFromTop(bool active) : shown_(active ? 0 : 1) {}
  // The look `fraction` of the way from hidden (0) to shown (1), clamped to that range.
  static GrowFromTop at(double fraction);

  bool active() const { return shown_ == 0; }
  double scaleX() const { return hiddenScaleX + (1 - hiddenScaleX) * shown_; }
  double scaleY() const { return hiddenScaleY + (1 - hiddenScaleY) * shown_; }
  double opacity() const { return shown_; }
  // Scales an element drawn in `bounds` around the top centre of `bounds`.
  QTransform transform(const QRectF& bounds) const;

 private:
  double shown_;
};

}  // namespace tobrisk
