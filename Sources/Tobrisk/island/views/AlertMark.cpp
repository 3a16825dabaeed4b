#include "island/views/AlertMark.h"

#include "island/views/IslandText.h"
#include "settings/views/Palette.h"

namespace tobrisk {

PixelGlyph::Kind AlertMark::kind() const {
  if (item.record.lastEvent == "fail") return PixelGlyph::Kind::failed;
  if (item.record.lastEvent == "action") return PixelGlyph::Kind::permission;
  return PixelGlyph::Kind::info;
}

QColor AlertMark::color() const {
  if (item.record.lastEvent == "fail") return Palette::danger();
  if (item.record.lastEvent == "action") return QColor::fromRgbF(1.0f, 0.82f, 0.2f);
  return IslandText::white(0.85);
}

void AlertMark::paint(QPainter& painter, const QPointF& origin) const {
  PixelGlyph{kind(), size, color()}.paint(painter, origin + QPointF(1, 1));
}

}  // namespace tobrisk
