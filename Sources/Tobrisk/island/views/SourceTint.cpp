#include "island/views/SourceTint.h"

namespace tobrisk {

QColor tint(Source source) {
  switch (source) {
    case Source::claude:
      return QColor::fromRgbF(0.85f, 0.47f, 0.34f);
    case Source::codex:
      return QColor::fromRgbF(0.47f, 0.64f, 1.0f);
    case Source::grok:
      return QColor::fromRgbF(0.92f, 0.92f, 0.92f);
    case Source::commandcode:
      return QColor::fromRgbF(0.72f, 0.55f, 1.0f);
    case Source::devin:
      return QColor::fromRgbF(0.25f, 0.82f, 0.66f);
    case Source::qwen:
      return QColor::fromRgbF(0.62f, 0.52f, 1.0f);
    case Source::copilot:
      return QColor::fromRgbF(0.55f, 0.82f, 0.96f);
    case Source::pi:
      return QColor::fromRgbF(1.0f, 0.78f, 0.35f);
    case Source::kimi:
      return QColor::fromRgbF(0.3f, 0.62f, 1.0f);
    case Source::build:
      return QColor::fromRgbF(1.0f, 0.68f, 0.25f);
    case Source::service:
      return QColor::fromRgbF(0.4f, 0.8f, 0.55f);
    case Source::git:
      return QColor::fromRgbF(0.95f, 0.45f, 0.35f);
    case Source::update:
      return QColor::fromRgbF(0.4f, 0.85f, 0.5f);
  }
  return QColor::fromRgbF(1, 1, 1);
}

}  // namespace tobrisk
