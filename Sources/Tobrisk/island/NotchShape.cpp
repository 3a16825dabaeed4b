#include "island/NotchShape.h"

#include <algorithm>

namespace tobrisk {

NotchShape::Radii NotchShape::effectiveRadii(const QRectF& rect) const {
  const double halfWidth = rect.width() * 0.5;
  const double top = std::max(std::min({topRadius, halfWidth, rect.height()}), 0.0);
  const double bottom =
      std::max(std::min({bottomRadius, halfWidth - top, rect.height() - top}), 0.0);
  return {top, bottom};
}

QPainterPath NotchShape::path(const QRectF& rect) const {
  const auto [t, b] = effectiveRadii(rect);
  const double minX = rect.left(), maxX = rect.right(), minY = rect.top(), maxY = rect.bottom();
  QPainterPath path;
  path.moveTo(minX, minY);
  path.quadTo(minX + t, minY, minX + t, minY + t);
  path.lineTo(minX + t, maxY - b);
  path.quadTo(minX + t, maxY, minX + t + b, maxY);
  path.lineTo(maxX - t - b, maxY);
  path.quadTo(maxX - t, maxY, maxX - t, maxY - b);
  path.lineTo(maxX - t, minY + t);
  path.quadTo(maxX - t, minY, maxX, minY);
  path.closeSubpath();
  return path;
}

NotchShape NotchShape::interpolated(const NotchShape& to, double fraction) const {
  return {topRadius + (to.topRadius - topRadius) * fraction,
          bottomRadius + (to.bottomRadius - bottomRadius) * fraction};
}

GrowFromTop GrowFromTop::at(double fraction) {
  GrowFromTop look(false);
  look.shown_ = fraction > 0 ? std::min(fraction, 1.0) : 0;  // NaN as hidden
  return look;
}

QTransform GrowFromTop::transform(const QRectF& bounds) const {
  const double cx = bounds.center().x();
  const double top = bounds.top();
  return QTransform::fromTranslate(-cx, -top) * QTransform::fromScale(scaleX(), scaleY()) *
         QTransform::fromTranslate(cx, top);
}

}  // namespace tobrisk
