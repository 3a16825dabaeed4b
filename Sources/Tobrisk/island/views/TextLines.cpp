#include "island/views/TextLines.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextOption>

#include "island/views/PixelText.h"

namespace tobrisk {

namespace {

constexpr qsizetype lookedAt = 2000;

// The text up to a grapheme boundary at or before `limit`.
QString head(const QString& text, qsizetype limit) {
  if (text.size() <= limit) return text;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  finder.setPosition(limit);
  if (!finder.isAtBoundary()) finder.toPreviousBoundary();
  return text.left(std::max<qsizetype>(finder.position(), 0));
}

bool isBreak(char16_t c) {
  return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

}  // namespace

QStringList wrapLines(const QString& source, const QFont& font, double width, int maxLines) {
  QStringList lines;
  if (maxLines < 1) return lines;
  const bool capped = source.size() > lookedAt;
  QString text = head(source, lookedAt);
  // QTextLayout breaks only at the Unicode line separator.
  for (QChar& c : text) {
    if (isBreak(c.unicode())) c = QChar::LineSeparator;
  }
  const QFontMetricsF metrics(font);
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    const qsizetype start = line.textStart();
    if (lines.size() == maxLines - 1) {
      // The last line allowed takes the rest, cut with an ellipsis when it does not fit.
      QString rest = text.mid(start);
      if (capped) rest += QChar::LineSeparator;
      lines << fitLine(rest, metrics, width);
      break;
    }
    QString part = text.mid(start, line.textLength());
    while (!part.isEmpty() && (part.back() == QChar::LineSeparator || part.back().isSpace()))
      part.chop(1);
    lines << part;
  }
  layout.endLayout();
  if (lines.isEmpty()) lines << QString();
  return lines;
}

}  // namespace tobrisk
