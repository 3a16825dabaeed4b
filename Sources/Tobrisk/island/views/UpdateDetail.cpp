#include "island/views/UpdateDetail.h"

#include <QPainter>
#include <algorithm>

#include "app/L10n.h"
#include "island/Labels.h"
#include "island/TitleSpace.h"
#include "island/views/IslandText.h"
#include "island/views/PixelProgress.h"
#include "island/views/SourceTint.h"

namespace tobrisk {

namespace {
constexpr double sidePadding = 30, topPadding = 6, bottomPadding = 12, spacing = 5;
}  // namespace

bool UpdateDetail::showsProgress() const {
  return phase == UpdateModel::Phase::downloading || phase == UpdateModel::Phase::extracting;
}

std::optional<std::string> UpdateDetail::notes() const {
  if (!item.record.summary || item.record.summary->empty()) return std::nullopt;
  return item.record.summary;
}

PaneButtons UpdateDetail::buttons() const {
  using Phase = UpdateModel::Phase;
  auto number = [](Action a) { return static_cast<int>(a); };
  switch (phase) {
    case Phase::available:
      return {{{tr("Later"), false, number(Action::later)},
               {tr("Download update"), true, number(Action::download)}}};
    case Phase::downloading:
    case Phase::extracting:
      return {{{tr("Cancel"), false, number(Action::cancel)}}};
    case Phase::ready:
      return {{{tr("Later"), false, number(Action::later)},
               {tr("Restart to finish updating"), true, number(Action::restart)}}};
    case Phase::idle:
    case Phase::checking:
    case Phase::installing:
      break;
  }
  return {};
}

double UpdateDetail::notesHeight(const std::string& text) {
  return TitleSpace::updateNotesHeight(text);
}

double UpdateDetail::contentHeight(bool hasDetail, const std::optional<std::string>& notes,
                                   bool progress) {
  return TitleSpace::updateContentHeight(hasDetail, notes, progress);
}

UpdateDetail::Layout UpdateDetail::layout(const QRectF& frame) const {
  const QRectF inner = frame.adjusted(sidePadding, topPadding, -sidePadding, -bottomPadding);
  Layout l;
  double y = inner.top();
  const double h14 = IslandText::lineHeight(IslandText::font(14, QFont::DemiBold));
  l.headline = QRectF(inner.left(), y, inner.width(), h14);
  y += h14 + spacing;
  if (item.record.detail) {
    const double h11 = IslandText::lineHeight(IslandText::font(11));
    l.detail = QRectF(inner.left(), y, inner.width(), h11);
    y += h11 + spacing;
  }
  l.buttons = QRectF(inner.left(), inner.bottom() - PaneButtons::height, inner.width(),
                     PaneButtons::height);
  double bottom = l.buttons.top() - spacing;
  if (showsProgress()) {
    l.progress = QRectF(inner.left(), bottom - 8, inner.width(), 8);
    bottom = l.progress->top() - spacing;
  }
  if (notes()) {
    l.notes = QRectF(inner.left(), y, inner.width(), std::clamp(bottom - y, 0.0, notesLimit));
  }
  return l;
}

void UpdateDetail::paint(QPainter& painter, const QRectF& frame) const {
  const Layout l = layout(frame);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  IslandText::line(painter, l.headline, Labels::headline(item),
                   IslandText::font(14, QFont::DemiBold), Qt::white);
  if (l.detail) {
    IslandText::line(painter, *l.detail, *item.record.detail, IslandText::font(11),
                     IslandText::white(0.6));
  }
  if (l.notes) {
    // Long notes scroll inside their box instead of growing the panel.
    painter.save();
    painter.setClipRect(*l.notes, Qt::IntersectClip);
    const QFont font = IslandText::font(12);
    const double full = IslandText::wrappedHeight(*notes(), font, l.notes->width(), 0);
    const double offset = std::clamp(notesScroll, 0.0, std::max(0.0, full - l.notes->height()));
    IslandText::wrapped(painter,
                        QRectF(l.notes->left(), l.notes->top() - offset, l.notes->width(), full),
                        *notes(), font, IslandText::white(0.85), 0);
    painter.restore();
  }
  if (l.progress) PixelProgress{progress, tint(Source::update)}.paint(painter, *l.progress);
  buttons().paint(painter, l.buttons);
  painter.restore();
}

std::optional<UpdateDetail::Action> UpdateDetail::click(const QPointF& point,
                                                        const QRectF& frame) const {
  const std::optional<int> button = buttons().hit(point, layout(frame).buttons);
  if (!button) return std::nullopt;
  return static_cast<Action>(*button);
}

}  // namespace tobrisk
