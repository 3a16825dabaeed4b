#include "app/MenuBarIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QTransform>
#include <algorithm>

#include "island/views/AgentIcon.h"

namespace tobrisk {

QImage menuBarIconImage(int size, const QColor& color, const QColor& outline) {
  QImage image(std::max(size, 1), std::max(size, 1), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  const QPainterPath symbol = AgentIcon::symbol(Source::update);
  const QRectF bounds = symbol.boundingRect();
  if (bounds.isEmpty()) return image;
  // A little margin, as tray icons have, then the symbol scaled by its aspect ratio and centred.
  const double ring = outline.alpha() > 0 ? std::max(1.0, image.width() / 16.0) : 0;
  const double side = 0.88 * image.width() - 2 * ring;
  const double scale = std::min(side / bounds.width(), side / bounds.height());
  QTransform transform = QTransform::fromTranslate(image.width() / 2.0, image.height() / 2.0);
  transform.scale(scale, scale);
  transform.translate(-bounds.center().x(), -bounds.center().y());
  QPainterPath mark = transform.map(symbol);
  mark.setFillRule(symbol.fillRule());
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  if (ring > 0) {
    // The ring is the mark's outline stroked twice as wide, so half of it shows outside the fill.
    painter.strokePath(mark, QPen(outline, 2 * ring, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  }
  painter.fillPath(mark, color);
  return image;
}

QIcon menuBarIcon() {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64})
    icon.addPixmap(QPixmap::fromImage(menuBarIconImage(size, Qt::white, QColor(40, 40, 40))));
  icon.setIsMask(true);
  return icon;
}

}  // namespace tobrisk
