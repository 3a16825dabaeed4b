#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <string>

class QPainter;

namespace tobrisk {

// The few text and colour helpers the island's panes and bubbles share. Every text drawn here is
// plain text: records, repositories, scripts and the clipboard never reach a rich-text path.
namespace IslandText {

QColor white(double opacity);
// The system font at `size` pixels (the island's points), in `weight`; monospaced on request.
QFont font(double size, QFont::Weight weight = QFont::Normal, bool monospaced = false);

// One line, cut with "…" (at the end, or in the middle) to the rectangle's width, vertically
// centred in it.
enum class Cut { tail, middle };
void line(QPainter& painter, const QRectF& rect, const std::string& text, const QFont& font,
          const QColor& color, Qt::Alignment align = Qt::AlignLeft, Cut cut = Cut::tail);
// Wrapped text of at most `maxLines` lines (0: no limit), the last cut with "…"; returns the
// height used.
double wrapped(QPainter& painter, const QRectF& rect, const std::string& text, const QFont& font,
               const QColor& color, int maxLines);
// The height the same text takes at `width`.
double wrappedHeight(const std::string& text, const QFont& font, double width, int maxLines);
// The natural width of one line.
double width(const std::string& text, const QFont& font);
double lineHeight(const QFont& font);
// The scroll thumb of a list: a thin bar just right of it, as long as the share of `total` the
// list shows and as far down as `offset` is scrolled; nothing when everything fits.
void scrollThumb(QPainter& painter, const QRectF& list, double total, double offset);

}  // namespace IslandText
}  // namespace tobrisk
