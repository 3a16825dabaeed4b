#include "island/views/UsageDetail.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "app/L10n.h"
#include "island/Labels.h"
#include "island/views/IslandText.h"
#include "settings/views/Palette.h"

namespace tobrisk {

namespace {
constexpr double sidePadding = 30, topPadding = 6, bottomPadding = 12, spacing = 6;

QPainterPath capsule(const QRectF& r) {
  QPainterPath path;
  path.addRoundedRect(r, r.height() / 2, r.height() / 2);
  return path;
}
}  // namespace

QColor UsageDetail::tint(const IslandItem& item) {
  const std::optional<std::string>& stage = item.record.summary;
  if (stage == "100") return Palette::danger();
  if (stage == "95") return QColor::fromRgbF(1.0f, 0.55f, 0.2f);
  if (stage == "reset") return Palette::switchOn();
  return QColor::fromRgbF(1.0f, 0.82f, 0.2f);
}

double UsageDetail::fillFraction() const {
  if (item.record.summary == "reset") return 0;
  return std::clamp(window.usedPercent / 100, 0.0, 1.0);
}

std::string UsageDetail::subtitle() const {
  return std::string(displayName(window.agent)) + " \u00B7 " + Labels::windowName(window);
}

std::string UsageDetail::resetLine() const {
  if (item.record.summary == "reset") return tr("Ready to use again.");
  return tr("Comes back %@", Labels::resetText(window.resetsAt, now));
}

PaneButtons UsageDetail::buttons() const { return {{{tr("Dismiss"), true, 0}}}; }

UsageDetail::Layout UsageDetail::layout(const QRectF& frame) const {
  const QRectF inner = frame.adjusted(sidePadding, topPadding, -sidePadding, -bottomPadding);
  Layout l;
  double y = inner.top();
  const double h14 = IslandText::lineHeight(IslandText::font(14, QFont::DemiBold));
  l.headline = QRectF(inner.left(), y, inner.width(), h14);
  y += h14 + spacing;
  const double h11 = IslandText::lineHeight(IslandText::font(11));
  l.subtitle = QRectF(inner.left(), y, inner.width(), h11);
  y += h11 + spacing + 2;
  l.track = QRectF(inner.left(), y, inner.width(), 6);
  l.fill = QRectF(inner.left(), y, inner.width() * fillFraction(), 6);
  y += 6 + 2 + spacing;
  const double h12 = IslandText::lineHeight(IslandText::font(12));
  l.reset = QRectF(inner.left(), y, inner.width(), h12);
  l.buttons = QRectF(inner.left(), inner.bottom() - PaneButtons::height, inner.width(),
                     PaneButtons::height);
  return l;
}

void UsageDetail::paint(QPainter& painter, const QRectF& frame) const {
  const Layout l = layout(frame);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  IslandText::line(painter, l.headline, Labels::headline(item),
                   IslandText::font(14, QFont::DemiBold), Qt::white);
  IslandText::line(painter, l.subtitle, subtitle(), IslandText::font(11), IslandText::white(0.6));
  painter.fillPath(capsule(l.track), IslandText::white(0.15));
  if (l.fill.width() > 0) painter.fillPath(capsule(l.fill), tint(item));
  IslandText::line(painter, l.reset, resetLine(), IslandText::font(12), IslandText::white(0.85));
  buttons().paint(painter, l.buttons);
  painter.restore();
}

bool UsageDetail::click(const QPointF& point, const QRectF& frame) const {
  return buttons().hit(point, layout(frame).buttons).has_value();
}

}  // namespace tobrisk
