#include "island/views/ClipboardMark.h"

#include <QPainter>

#include "app/L10n.h"
#include "island/Labels.h"
#include "island/views/IslandText.h"
#include "island/views/PixelGlyph.h"

namespace tobrisk {

std::string ClipboardMark::word() const {
  return secret() ? std::string() : Labels::clipboardWord(item);
}

QSizeF ClipboardMark::extent() const {
  if (secret()) return {size + 1, size + 1};
  const QFont font = IslandText::font(size, QFont::DemiBold);
  return {IslandText::width(word(), font), IslandText::lineHeight(font)};
}

void ClipboardMark::paint(QPainter& painter, double left, double centreY) const {
  const QSizeF e = extent();
  if (secret()) {
    PixelGlyph{PixelGlyph::Kind::locked, size + 1, IslandText::white(0.9)}.paint(
        painter, QPointF(left, centreY - e.height() / 2));
    return;
  }
  IslandText::line(painter, QRectF(left, centreY - e.height() / 2, e.width() + 1, e.height()),
                   word(), IslandText::font(size, QFont::DemiBold), Qt::white);
}

std::string ClipboardMark::accessibleLabel() const {
  return secret() ? tr("Looks like a credential") : word();
}

}  // namespace tobrisk
