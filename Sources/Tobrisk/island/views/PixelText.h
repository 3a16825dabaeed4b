#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>
#include <string>

class QFontMetricsF;
class QPainter;
class QWidget;

namespace tobrisk {

// A short label: pixel glyphs when every character has one, else ordinary text in `fallback`,
// never partly in pixels. A value; its parent gives it a frame and paints it.
struct PixelText {
  std::string text;
  double cell = 1;
  QColor color = Qt::white;
  QFont fallback;

  // The upper-cased text drawn in pixels, or nothing when it takes the fallback font.
  std::optional<std::string> pixels() const;
  // Pixels: c × (6 × n − 1) by c × 7. Fallback: the text's one line in the fallback font.
  QSizeF size() const;
  // Centred in the frame. The fallback is one line, cut with an ellipsis to the frame's width.
  void paint(QPainter& painter, const QRectF& frame) const;
  // What a screen reader says: the text as given, not upper-cased.
  QString accessibleLabel() const { return QString::fromStdString(text); }
};

// The text's first line when it fits `width`, else its longest prefix that fits with "…" after
// it. Cut between grapheme clusters only, so no accent or emoji is split.
QString fitLine(const QString& text, const QFontMetricsF& metrics, double width);

// The settings and diff windows' headings.
namespace PixelTitle {
inline constexpr const char* family = "Ark Pixel 12px Prop zh-Hans";
inline constexpr const char* postScriptName = "Ark-Pixel-12px-Prop-zh-Hans-Regular";

// Whether the process knows the pixel face (a font file registered by PixelType, or installed).
bool available();
// The pixel face at a fixed 24 when it is available, else the system font at 20, semibold.
QFont font(bool pixelFaceAvailable);
}  // namespace PixelTitle

// Sets a heading's font: PixelTitle::font(PixelTitle::available()).
void pixelTitle(QWidget& label);

}  // namespace tobrisk
