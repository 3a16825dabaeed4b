#pragma once

#include <QRectF>
#include <QSizeF>
#include <cstdint>
#include <string>

#include "island/views/PixelText.h"

class QPainter;

namespace tobrisk {

// Added and removed line counts in pixel text: a green "+N" and a red "-M", or the plus part
// alone where both do not fit. A value drawn at its natural size.
struct DiffCounts {
  std::int64_t added = 0;
  std::int64_t removed = 0;
  double cell = 1.5;

  PixelText plus() const;
  PixelText minus() const;
  double spacing() const { return 3 * cell; }
  // Both parts side by side.
  QSizeF size() const;
  // Whether both parts fit `width`; else only the plus part is drawn.
  bool fitsBoth(double width) const { return size().width() <= width; }
  // The width drawn in `width`.
  double widthIn(double width) const;
  // Drawn against the right edge of `frame` when `trailing`, else from its left edge; vertically
  // centred.
  void paint(QPainter& painter, const QRectF& frame, bool trailing = false) const;
  // Both counts, whatever is drawn.
  std::string accessibleLabel() const;
};

}  // namespace tobrisk
