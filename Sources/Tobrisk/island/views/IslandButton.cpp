#include "island/views/IslandButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

#include "island/views/PixelText.h"

namespace tobrisk {

namespace {

// The browser mark: a compass ring with its needle.
void paintBrowserIcon(QPainter& painter, const QRectF& square, const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  const double side = std::min(square.width(), square.height());
  const QPointF c = square.center();
  const double stroke = std::max(1.0, side / 11);
  painter.setPen(QPen(color, stroke));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(c, side / 2 - stroke / 2, side / 2 - stroke / 2);
  QPainterPath needle;
  const double r = side * 0.32, w = side * 0.11;
  needle.moveTo(c + QPointF(r * 0.7, -r * 0.7));
  needle.lineTo(c + QPointF(w, w));
  needle.lineTo(c + QPointF(-r * 0.7, r * 0.7));
  needle.lineTo(c + QPointF(-w, -w));
  needle.closeSubpath();
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawPath(needle);
  painter.restore();
}

}  // namespace

QFont IslandButton::font(bool prominent) {
  QFont font;
  font.setPixelSize(static_cast<int>(fontSize));
  font.setWeight(prominent ? QFont::DemiBold : QFont::Medium);
  return font;
}

QColor IslandButton::fill() const {
  QColor color(Qt::white);
  if (!prominent) color.setAlphaF(static_cast<float>(plainFillOpacity));
  return color;
}

QColor IslandButton::textColor() const { return prominent ? QColor(Qt::black) : QColor(Qt::white); }

QSizeF IslandButton::size() const {
  const QFontMetricsF metrics(font(prominent));
  const double lineHeight = metrics.height();
  const double content =
      icon == Icon::none ? metrics.horizontalAdvance(QString::fromStdString(title)) : lineHeight;
  return {std::ceil(content) + 2 * horizontalPadding, std::ceil(lineHeight) + 2 * verticalPadding};
}

void IslandButton::paint(QPainter& painter, const QRectF& frame) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  if (!enabled) painter.setOpacity(painter.opacity() * disabledOpacity);
  painter.fillPath(hitShape(frame), fill());
  const QRectF inner =
      frame.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
  if (icon == Icon::browser) {
    const double side = std::min(inner.width(), inner.height());
    paintBrowserIcon(painter,
                     QRectF(inner.center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
                     textColor());
  } else {
    const QFont f = font(prominent);
    painter.setFont(f);
    painter.setPen(textColor());
    const QString line =
        fitLine(QString::fromStdString(title), QFontMetricsF(f), inner.width() + 1);
    painter.drawText(frame, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, line);
  }
  painter.restore();
}

QPainterPath IslandButton::hitShape(const QRectF& frame) {
  QPainterPath path;
  const double radius = std::min(frame.width(), frame.height()) / 2;
  path.addRoundedRect(frame, radius, radius);
  return path;
}

bool IslandButton::click(const QPointF& point, const QRectF& frame) const {
  if (!hitShape(frame).contains(point)) return false;
  if (enabled && action) action();
  return true;
}

std::string IslandButton::accessibleName() const {
  return title.empty() && tooltip ? *tooltip : title;
}

std::vector<QRectF> IslandButton::trailingRow(const std::vector<IslandButton>& buttons,
                                              const QRectF& row) {
  std::vector<QRectF> rects(buttons.size());
  double x = row.right();
  for (std::size_t i = buttons.size(); i-- > 0;) {
    const QSizeF size = buttons[i].size();
    x -= size.width();
    rects[i] = QRectF(x, row.center().y() - size.height() / 2, size.width(), size.height());
    x -= rowSpacing;
  }
  return rects;
}

QString plainToolTip(const std::string& text) {
  return Qt::convertFromPlainText(QString::fromStdString(text), Qt::WhiteSpaceNormal);
}

}  // namespace tobrisk
