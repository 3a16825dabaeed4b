#include "island/views/GooDots.h"

#include <algorithm>
#include <cmath>

namespace tobrisk {

QPainterPath GooDotsShape::path(const QRectF& rect) const {
  const double m = std::min(rect.width(), rect.height());
  const QPointF mid = rect.center();
  constexpr double offsets[3] = {0, -1.7, -3.4};
  QPointF centres[3];
  double radii[3];
  QPainterPath result;
  result.setFillRule(Qt::WindingFill);
  for (int i = 0; i < 3; ++i) {
    const double s = std::sin(time + offsets[i]);
    centres[i] = QPointF(mid.x() + (i - 1) * 0.34 * m, mid.y() - 0.17 * m * s);
    radii[i] = 0.125 * m * (1 + 0.18 * s);
    result.addEllipse(centres[i], radii[i], radii[i]);
  }
  for (int a = 0; a < 2; ++a) {
    const int b = a + 1;
    const QPointF line = centres[b] - centres[a];
    const double d = std::max(std::hypot(line.x(), line.y()), 0.001);
    const double k = 1 - (d - radii[a] - radii[b]) / (0.055 * m);
    if (!(k > 0)) continue;
    const double w = std::min(radii[a], radii[b]) * (0.5 * k + 0.3);
    const QPointF normal(-line.y() / d, line.x() / d);
    result.moveTo(centres[a] + normal * w);
    result.lineTo(centres[b] + normal * w);
    result.lineTo(centres[b] - normal * w);
    result.lineTo(centres[a] - normal * w);
    result.closeSubpath();
  }
  return result;
}

double GooDots::shapeTime(double t) const { return phase ? *phase : 5.2 * t; }

std::optional<double> GooDots::redrawInterval() const {
  if (phase) return std::nullopt;
  return 1.0 / 12;
}

void GooDots::paint(QPainter& painter, const QPointF& origin, double t) const {
  const QPainterPath path = GooDotsShape{shapeTime(t)}.path(QRectF(origin, QSizeF(size, size)));
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.fillPath(path, color);
  painter.restore();
}

}  // namespace tobrisk
