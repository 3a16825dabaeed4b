#include "settings/views/SectionMotion.h"

#include <algorithm>

namespace tobrisk {

void SectionMotion::change(const QRectF& from, const QRectF& to, double now, bool animated) {
  // A pill that was never placed has nowhere to slide from.
  animated_ = animated && !from.isEmpty();
  from_ = from;
  to_ = to;
  start_ = now;
}

double SectionMotion::progress(double now) const {
  if (!moving(now)) return 1;
  return spring.value(now - start_);
}

bool SectionMotion::moving(double now) const {
  return animated_ && now - start_ < spring.settlingDuration();
}

QRectF SectionMotion::pill(double now) const {
  if (!moving(now)) return to_;
  const double p = progress(now);
  auto mix = [p](double a, double b) { return a + (b - a) * p; };
  return QRectF(QPointF(mix(from_.left(), to_.left()), mix(from_.top(), to_.top())),
                QPointF(mix(from_.right(), to_.right()), mix(from_.bottom(), to_.bottom())));
}

double SectionMotion::incomingOpacity(double now) const {
  return std::clamp(progress(now), 0.0, 1.0);
}

double SectionMotion::outgoingOpacity(double now) const {
  if (!moving(now)) return 0;
  return 1 - incomingOpacity(now);
}

}  // namespace tobrisk
