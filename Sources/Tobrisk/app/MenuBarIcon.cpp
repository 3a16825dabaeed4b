#include "app/MenuBarIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTransform>
#include <algorithm>

#include "island/views/AgentIcon.h"

namespace tobrisk {

QImage menuBarIconImage(int size, const QColor& color) {
  QImage image(std::max(size, 1), std::max(size, 1), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  const QPainterPath symbol = AgentIcon::symbol(Source::update);
  const QRectF bounds = symbol.boundingRect();
  if (bounds.isEmpty()) return image;
  // A little margin, as tray icons have, then the symbol scaled by its aspect ratio and centred.
  const double side = 0.88 * image.width();
  const double scale = std::min(side / bounds.width(), side / bounds.height());
  QTransform transform = QTransform::fromTranslate(image.width() / 2.0, image.height() / 2.0);
  transform.scale(scale, scale);
  transform.translate(-bounds.center().x(), -bounds.center().y());
  QPainterPath mark = transform.map(symbol);
  mark.setFillRule(symbol.fillRule());
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.fillPath(mark, color);
  return image;
}

QIcon menuBarIcon(const QColor& color) {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64})
    icon.addPixmap(QPixmap::fromImage(menuBarIconImage(size, color)));
  icon.setIsMask(true);
  return icon;
}

}  // namespace tobrisk
