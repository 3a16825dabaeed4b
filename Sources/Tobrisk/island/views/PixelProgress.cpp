#include "island/views/PixelProgress.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/L10n.h"
#include "island/views/IslandText.h"

namespace tobrisk {

int PixelProgress::filled() const {
  if (!(value > 0)) return 0;
  if (value >= 1) return cells;
  // A hair of slack so that 0.05 × 20 fills its one cell despite binary fractions.
  return std::clamp(static_cast<int>(std::floor(value * cells + 1e-9)), 0, cells);
}

QRectF PixelProgress::cell(const QRectF& frame, int index) const {
  const double step = frame.width() / cells;
  return {frame.left() + step * index, frame.top() + (frame.height() - cellHeight) / 2,
          std::max(step - 2, 1.0), cellHeight};
}

void PixelProgress::paint(QPainter& painter, const QRectF& frame) const {
  const int full = filled();
  for (int i = 0; i < cells; ++i) {
    painter.fillRect(cell(frame, i), i < full ? color : IslandText::white(0.14));
  }
}

std::string PixelProgress::accessibleLabel() { return tr("Download progress"); }

std::string PixelProgress::accessibleValue() const {
  return std::to_string(static_cast<long long>(std::round(value * 100))) + "%";
}

}  // namespace tobrisk
