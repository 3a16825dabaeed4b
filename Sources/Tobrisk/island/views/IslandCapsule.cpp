#include "island/views/IslandCapsule.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <algorithm>

namespace tobrisk::IslandCapsule {

QPainterPath shape(const QRectF& rect) {
  QPainterPath path;
  const double radius = std::min(rect.width(), rect.height()) / 2;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

void paint(QPainter& painter, const QRectF& rect) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  // The shadow as rings that fade outwards, without offset; they add up to about its opacity at
  // the capsule's edge.
  const int rings = static_cast<int>(shadowRadius);
  for (int ring = rings; ring >= 1; --ring) {
    painter.setBrush(QColor(0, 0, 0, static_cast<int>(255 * shadowOpacity / rings * 1.4)));
    painter.drawPath(shape(rect.adjusted(-ring, -ring, ring, ring)) - shape(rect));
  }
  painter.fillPath(shape(rect), Qt::black);
  QColor border(Qt::white);
  border.setAlphaF(borderOpacity);
  QPen pen(border, borderWidth);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  const double inset = borderWidth / 2;
  painter.drawPath(shape(rect.adjusted(inset, inset, -inset, -inset)));
  painter.restore();
}

}  // namespace tobrisk::IslandCapsule
