#include "island/views/ElapsedText.h"

#include "island/Labels.h"

namespace tobrisk {

std::string ElapsedText::text() const { return Labels::elapsed(since, now); }

PixelText ElapsedText::styled(std::string text) {
  QColor color(Qt::white);
  color.setAlphaF(static_cast<float>(opacity));
  QFont fallback;
  fallback.setPixelSize(11);
  fallback.setWeight(QFont::Medium);
  return {std::move(text), cell, color, fallback};
}

}  // namespace tobrisk
