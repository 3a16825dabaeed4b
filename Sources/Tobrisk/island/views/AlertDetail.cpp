#include "island/views/AlertDetail.h"

#include <QPainter>

#include "app/L10n.h"
#include "island/views/IslandText.h"

namespace tobrisk {

namespace {
constexpr double sidePadding = 30, topPadding = 6, bottomPadding = 12, spacing = 6;
enum ButtonAction { dismissButton, performButton };
}  // namespace

PaneButtons AlertDetail::buttons() const {
  PaneButtons row;
  const bool target = hasEntry && hasTarget;
  if (target) row.buttons.push_back({tr("Dismiss"), false, dismissButton});
  row.buttons.push_back({target ? tr("Open") : tr("Got it"), true, performButton});
  return row;
}

QRectF AlertDetail::buttonRow(const QRectF& frame) const {
  const QRectF inner = frame.adjusted(sidePadding, topPadding, -sidePadding, -bottomPadding);
  return {inner.left(), inner.bottom() - PaneButtons::height, inner.width(), PaneButtons::height};
}

void AlertDetail::paint(QPainter& painter, const QRectF& frame) const {
  const QRectF inner = frame.adjusted(sidePadding, topPadding, -sidePadding, -bottomPadding);
  const QFont title = IslandText::font(14, QFont::DemiBold);
  const double h = IslandText::lineHeight(title);
  IslandText::line(painter, QRectF(inner.left(), inner.top(), inner.width(), h),
                   item.record.title.value_or(""), title, Qt::white);
  if (item.record.summary) {
    IslandText::wrapped(painter,
                        QRectF(inner.left(), inner.top() + h + spacing, inner.width(),
                               inner.height() - h - spacing),
                        *item.record.summary, IslandText::font(12), IslandText::white(0.85),
                        bodyLines);
  }
  buttons().paint(painter, buttonRow(frame));
}

std::optional<AlertDetail::Action> AlertDetail::click(const QPointF& point,
                                                      const QRectF& frame) const {
  const std::optional<int> button = buttons().hit(point, buttonRow(frame));
  if (!button) return std::nullopt;
  return *button == dismissButton ? Action::dismiss : Action::perform;
}

}  // namespace tobrisk
