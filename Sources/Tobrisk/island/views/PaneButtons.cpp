#include "island/views/PaneButtons.h"

#include <QPainter>
#include <QPainterPath>

#include "island/views/IslandText.h"

namespace tobrisk {

QFont PaneButtons::font(bool prominent) {
  return IslandText::font(12, prominent ? QFont::DemiBold : QFont::Medium);
}

double PaneButtons::width(const Button& button) {
  return IslandText::width(button.title, font(button.prominent)) + 2 * horizontalPadding;
}

std::vector<QRectF> PaneButtons::rects(const QRectF& row) const {
  std::vector<QRectF> result(buttons.size());
  const double h = IslandText::lineHeight(font(false)) + 8;
  double x = row.right();
  for (std::size_t i = buttons.size(); i-- > 0;) {
    const double w = width(buttons[i]);
    x -= w;
    result[i] = QRectF(x, row.center().y() - h / 2, w, h);
    x -= spacing;
  }
  return result;
}

void PaneButtons::paint(QPainter& painter, const QRectF& row) const {
  const std::vector<QRectF> capsules = rects(row);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const Button& button = buttons[i];
    const QRectF& r = capsules[i];
    QPainterPath capsule;
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    painter.fillPath(capsule, button.prominent ? QColor(Qt::white) : IslandText::white(0.15));
    painter.setFont(font(button.prominent));
    painter.setPen(button.prominent ? QColor(Qt::black) : QColor(Qt::white));
    painter.drawText(r, static_cast<int>(Qt::AlignCenter | Qt::TextSingleLine),
                     QString::fromStdString(button.title));
  }
  painter.restore();
}

std::optional<int> PaneButtons::hit(const QPointF& point, const QRectF& row) const {
  const std::vector<QRectF> capsules = rects(row);
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (capsules[i].contains(point)) return buttons[i].action;
  }
  return std::nullopt;
}

}  // namespace tobrisk
