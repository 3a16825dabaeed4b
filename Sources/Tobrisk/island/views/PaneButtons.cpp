#include "island/views/PaneButtons.h"

#include "island/views/IslandButton.h"

namespace tobrisk {

namespace {
std::vector<IslandButton> looks(const std::vector<PaneButtons::Button>& buttons) {
  std::vector<IslandButton> result;
  for (const PaneButtons::Button& button : buttons) {
    IslandButton look;
    look.title = button.title;
    look.prominent = button.prominent;
    result.push_back(std::move(look));
  }
  return result;
}
}  // namespace

QFont PaneButtons::font(bool prominent) { return IslandButton::font(prominent); }

double PaneButtons::width(const Button& button) {
  IslandButton look;
  look.title = button.title;
  look.prominent = button.prominent;
  return look.size().width();
}

std::vector<QRectF> PaneButtons::rects(const QRectF& row) const {
  return IslandButton::trailingRow(looks(buttons), row);
}

void PaneButtons::paint(QPainter& painter, const QRectF& row) const {
  const std::vector<IslandButton> drawn = looks(buttons);
  const std::vector<QRectF> capsules = IslandButton::trailingRow(drawn, row);
  for (std::size_t i = 0; i < drawn.size(); ++i) drawn[i].paint(painter, capsules[i]);
}

std::optional<int> PaneButtons::hit(const QPointF& point, const QRectF& row) const {
  const std::vector<QRectF> capsules = rects(row);
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (IslandButton::hitShape(capsules[i]).contains(point)) return buttons[i].action;
  }
  return std::nullopt;
}

}  // namespace tobrisk
