#include "island/views/NoticeView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <algorithm>

#include "island/views/IslandCapsule.h"
#include "island/views/PixelText.h"

namespace tobrisk {

QFont NoticeView::font() {
  QFont font;
  font.setPixelSize(11);
  font.setWeight(QFont::Medium);
  return font;
}

NoticeView::Layout NoticeView::layout(const QRectF& frame) const {
  const QFontMetricsF metrics(font());
  const double room = std::max(0.0, frame.width() - 2 * padding() - symbolSize - spacing);
  Layout result;
  const QString whole = QString::fromStdString(text);
  result.line = fitLine(whole, metrics, room);
  // A cut line takes all the room, so the padding is what shows at both ends.
  const double textWidth =
      result.line == whole ? std::min(room, metrics.horizontalAdvance(result.line)) : room;
  const double contentWidth = symbolSize + spacing + textWidth;
  const double left = frame.center().x() - contentWidth / 2;
  const double middle = frame.center().y();
  result.symbol = QRectF(left, middle - symbolSize / 2, symbolSize, symbolSize);
  result.text = QRectF(left + symbolSize + spacing, middle - metrics.height() / 2, textWidth,
                       metrics.height());
  if (!bare) result.capsule = frame;
  return result;
}

QSizeF NoticeView::size() const {
  const QFontMetricsF metrics(font());
  const QString line = fitLine(QString::fromStdString(text), metrics, 1e9);
  return {2 * padding() + symbolSize + spacing + metrics.horizontalAdvance(line),
          std::max(symbolSize, metrics.height())};
}

void NoticeView::paint(QPainter& painter, const QRectF& frame) const {
  const Layout parts = layout(frame);
  if (parts.capsule) IslandCapsule::paint(painter, *parts.capsule);
  paintInfoSymbol(painter, parts.symbol);
  painter.save();
  painter.setFont(font());
  painter.setPen(Qt::white);
  // The line is already fitted: clipping to its rect could only shave its last cluster's edge.
  painter.drawText(parts.text,
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
                   parts.line);
  painter.restore();
}

void paintInfoSymbol(QPainter& painter, const QRectF& square) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  const double side = std::min(square.width(), square.height());
  const double stroke = side / 10;
  const QPointF centre = square.center();
  painter.setPen(QPen(Qt::white, stroke));
  painter.setBrush(Qt::NoBrush);
  const double radius = side / 2 - stroke / 2;
  painter.drawEllipse(centre, radius, radius);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawEllipse(QPointF(centre.x(), centre.y() - side * 0.22), stroke * 0.8, stroke * 0.8);
  painter.drawRect(QRectF(centre.x() - stroke / 2, centre.y() - side * 0.08, stroke, side * 0.34));
  painter.restore();
}

}  // namespace tobrisk
