#pragma once

#include <QRectF>

#include "island/NotchMotion.h"

namespace tobrisk {

// How the settings window moves from one section to another: the selection pill slides from the
// row it is at to the new section's row, and the pane's old content fades out while the new one
// fades in, both on one spring. A change without animation (reduced motion, a requested section)
// puts the pill on the new row at once and fades nothing. A plain value driven by the times it is
// given, so it is tested without a display.
class SectionMotion {
 public:
  static constexpr Animation spring = Animation::spring(0.34, 0.82);

  // A change of section at `now`: the pill leaves `from` (where it is drawn now, mid-slide
  // included) for `to`.
  void change(const QRectF& from, const QRectF& to, double now, bool animated);

  // The spring's progress: 0 at the change, 1 once settled (a little past 1 on the way); 1 when
  // nothing moves.
  double progress(double now) const;
  // While the pill slides and the contents fade.
  bool moving(double now) const;
  // Where the pill is drawn: between the rows while it slides, then on the new row.
  QRectF pill(double now) const;
  // How opaque the pane's old content is (1 down to 0) and the new one (0 up to 1); the two add
  // up to 1, so the pane cross-fades. Nothing old is shown when nothing moves.
  double outgoingOpacity(double now) const;
  double incomingOpacity(double now) const;

 private:
  QRectF from_, to_;
  double start_ = 0;
  bool animated_ = false;
};

}  // namespace tobrisk
