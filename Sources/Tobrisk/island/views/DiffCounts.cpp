#include "island/views/DiffCounts.h"

#include <algorithm>

#include "app/L10n.h"
#include "island/views/IslandText.h"
#include "settings/views/Palette.h"

namespace tobrisk {

PixelText DiffCounts::plus() const {
  return {"+" + std::to_string(added), cell, Palette::switchOn(),
          IslandText::font(11, QFont::Medium)};
}

PixelText DiffCounts::minus() const {
  return {"-" + std::to_string(removed), cell, Palette::danger(),
          IslandText::font(11, QFont::Medium)};
}

QSizeF DiffCounts::size() const {
  const QSizeF a = plus().size(), b = minus().size();
  return {a.width() + spacing() + b.width(), std::max(a.height(), b.height())};
}

double DiffCounts::widthIn(double width) const {
  return fitsBoth(width) ? size().width() : plus().size().width();
}

void DiffCounts::paint(QPainter& painter, const QRectF& frame, bool trailing) const {
  const bool both = fitsBoth(frame.width());
  const double used = widthIn(frame.width());
  double x = trailing ? frame.right() - used : frame.left();
  const QSizeF a = plus().size();
  plus().paint(painter, QRectF(x, frame.center().y() - a.height() / 2, a.width(), a.height()));
  if (!both) return;
  x += a.width() + spacing();
  const QSizeF b = minus().size();
  minus().paint(painter, QRectF(x, frame.center().y() - b.height() / 2, b.width(), b.height()));
}

std::string DiffCounts::accessibleLabel() const {
  return tr("%lld lines added, %lld removed", static_cast<long long>(added),
            static_cast<long long>(removed));
}

}  // namespace tobrisk
