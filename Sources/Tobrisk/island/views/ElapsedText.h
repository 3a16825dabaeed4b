#pragma once

#include <QRectF>
#include <QSizeF>
#include <string>

#include "island/views/PixelText.h"

class QPainter;

namespace tobrisk {

// A session's running time, "m:ss" or "h:mm:ss", in small pixel digits. A value stamped with the
// clock when drawn; the view that shows it redraws it once a second.
struct ElapsedText {
  static constexpr double tick = 1.0;  // seconds between redraws
  static constexpr double cell = 1.5;
  static constexpr double opacity = 0.6;

  double since = 0;  // seconds since 1970
  double now = 0;

  std::string text() const;
  // The running time's look, also used for other short figures beside it (an update's percent).
  static PixelText styled(std::string text);
  PixelText pixelText() const { return styled(text()); }
  QSizeF size() const { return pixelText().size(); }
  // Centred in the frame.
  void paint(QPainter& painter, const QRectF& frame) const { pixelText().paint(painter, frame); }
};

}  // namespace tobrisk
