#include "island/views/OverflowChip.h"

#include <QPainter>

#include "app/L10n.h"
#include "island/views/IslandCapsule.h"

namespace tobrisk {

std::string OverflowChip::label() const {
  return open ? std::string("\u00D7") : "+" + std::to_string(count);
}

QFont OverflowChip::fallbackFont() {
  QFont font;
  font.setPixelSize(11);
  font.setWeight(QFont::Medium);
  return font;
}

PixelText OverflowChip::labelText() const { return {label(), cell, Qt::white, fallbackFont()}; }

void OverflowChip::paint(QPainter& painter, const QRectF& frame) const {
  IslandCapsule::paint(painter, frame);
  labelText().paint(painter, frame);
}

QPainterPath OverflowChip::hitShape(const QRectF& frame) { return IslandCapsule::shape(frame); }

bool OverflowChip::click(const QPointF& point, const QRectF& frame) const {
  if (!hitShape(frame).contains(point)) return false;
  if (action) action();
  return true;
}

std::string OverflowChip::accessibleLabel() const {
  return open ? tr("Hide more sessions") : tr("%lld more sessions", count);
}

}  // namespace tobrisk
