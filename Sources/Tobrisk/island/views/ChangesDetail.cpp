#include "island/views/ChangesDetail.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "app/L10n.h"
#include "island/views/DiffCounts.h"
#include "island/views/IslandText.h"

namespace tobrisk {

namespace {
constexpr double sidePadding = 30, topPadding = 6, bottomPadding = 12;
enum ButtonAction { dismissButton, openDiffButton };
}  // namespace

double ChangesDetail::listHeight() const {
  return rowHeight * static_cast<double>(std::min(set.files.size(), visibleRows));
}

double ChangesDetail::maxScroll() const {
  return std::max(0.0, rowHeight * static_cast<double>(set.files.size()) - listHeight());
}

std::string ChangesDetail::fileName(const FileChange& file) {
  if (file.oldPath) return *file.oldPath + " \u2192 " + file.path;
  return file.path;
}

PaneButtons ChangesDetail::buttons() const {
  return {{{tr("Dismiss"), false, dismissButton}, {tr("Open diff"), true, openDiffButton}}};
}

ChangesDetail::Layout ChangesDetail::layout(const QRectF& frame) const {
  const QRectF inner = frame.adjusted(sidePadding, topPadding, -sidePadding, -bottomPadding);
  Layout l;
  l.header = QRectF(inner.left(), inner.top(), inner.width(), headerHeight);
  l.list = QRectF(inner.left(), l.header.bottom() + spacing, inner.width(), listHeight());
  l.buttons = QRectF(inner.left(), l.list.bottom() + spacing, inner.width(), PaneButtons::height);
  return l;
}

QRectF ChangesDetail::rowRect(const QRectF& frame, std::size_t index) const {
  const QRectF list = layout(frame).list;
  const double offset = std::clamp(scroll, 0.0, maxScroll());
  return {list.left(), list.top() + rowHeight * static_cast<double>(index) - offset, list.width(),
          rowHeight};
}

std::optional<std::size_t> ChangesDetail::rowAt(const QPointF& point, const QRectF& frame) const {
  if (!layout(frame).list.contains(point)) return std::nullopt;
  for (std::size_t i = 0; i < set.files.size(); ++i) {
    if (rowRect(frame, i).contains(point)) return i;
  }
  return std::nullopt;
}

void ChangesDetail::paint(QPainter& painter, const QRectF& frame) const {
  const Layout l = layout(frame);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  // Header: the agent and project, and the set's totals.
  const DiffCounts totals{set.added(), set.removed(), 1.5};
  const double countsWidth = totals.size().width();
  IslandText::line(painter, l.header.adjusted(0, 0, -countsWidth - 8, 0),
                   item.record.detail.value_or(""), IslandText::font(11), IslandText::white(0.6));
  totals.paint(painter, l.header, true);

  painter.save();
  painter.setClipRect(l.list, Qt::IntersectClip);
  const QFont mono = IslandText::font(11, QFont::Normal, true);
  for (std::size_t i = 0; i < set.files.size(); ++i) {
    const QRectF row = rowRect(frame, i);
    if (!row.intersects(l.list)) continue;
    const FileChange& file = set.files[i];
    if (hovered && *hovered == i) {
      QPainterPath back;
      back.addRoundedRect(row, 6, 6);
      painter.fillPath(back, IslandText::white(0.12));
    }
    const QRectF inner = row.adjusted(8, 0, -8, 0);
    double trailing = 0;
    if (file.isBinary) {
      const QFont small = IslandText::font(10);
      trailing = IslandText::width(tr("binary"), small);
      IslandText::line(painter,
                       QRectF(inner.right() - trailing, inner.top(), trailing + 1, inner.height()),
                       tr("binary"), small, IslandText::white(0.5));
    } else {
      const DiffCounts counts{file.added, file.removed, 1.5};
      trailing = counts.widthIn(inner.width() / 2);
      counts.paint(painter, inner, true);
    }
    IslandText::line(painter,
                     QRectF(inner.left(), inner.top(),
                            std::max(0.0, inner.width() - trailing - 4 - 8), inner.height()),
                     fileName(file), mono, IslandText::white(0.9), Qt::AlignLeft,
                     IslandText::Cut::middle);
  }
  painter.restore();
  if (showsScrollIndicator()) {
    IslandText::scrollThumb(painter, l.list, rowHeight * static_cast<double>(set.files.size()),
                            scroll);
  }
  buttons().paint(painter, l.buttons);
  painter.restore();
}

std::optional<ChangesDetail::Click> ChangesDetail::click(const QPointF& point,
                                                         const QRectF& frame) const {
  const Layout l = layout(frame);
  if (const std::optional<int> button = buttons().hit(point, l.buttons)) {
    return Click{*button == dismissButton ? Action::dismiss : Action::openDiff, std::nullopt};
  }
  if (const std::optional<std::size_t> row = rowAt(point, frame)) {
    return Click{Action::openFile, set.files[*row].path};
  }
  return std::nullopt;
}

}  // namespace tobrisk
