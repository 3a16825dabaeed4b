#include "island/views/PixelText.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QWidget>

#include "island/views/PixelFont.h"

namespace tobrisk {

std::optional<std::string> PixelText::pixels() const { return PixelFont::normalized(text); }

QSizeF PixelText::size() const {
  if (std::optional<std::string> normal = pixels()) return PixelRun{*normal, cell}.size();
  const QFontMetricsF metrics(fallback);
  const QString line = fitLine(QString::fromStdString(text), metrics, 1e9);
  return {metrics.horizontalAdvance(line), metrics.height()};
}

void PixelText::paint(QPainter& painter, const QRectF& frame) const {
  painter.save();
  if (std::optional<std::string> normal = pixels()) {
    const PixelRun run{*normal, cell};
    const QSizeF box = run.size();
    const QPointF origin(frame.center().x() - box.width() / 2,
                         frame.center().y() - box.height() / 2);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(run.path().translated(origin), color);
  } else {
    painter.setFont(fallback);
    painter.setPen(color);
    const QFontMetricsF metrics(fallback);
    painter.drawText(frame, Qt::AlignCenter | Qt::TextSingleLine,
                     fitLine(QString::fromStdString(text), metrics, frame.width()));
  }
  painter.restore();
}

QString fitLine(const QString& text, const QFontMetricsF& metrics, double width) {
  const QString ellipsis(QChar(0x2026));
  QString line = text;
  bool cut = false;
  // Any line break ends the one line, as the first line of a one-line label.
  for (qsizetype i = 0; i < line.size(); ++i) {
    const char16_t c = line.at(i).unicode();
    if (c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == 0x85 || c == 0x2028 ||
        c == 0x2029) {
      line.truncate(i);
      cut = true;
      break;
    }
  }
  if (!cut && metrics.horizontalAdvance(line) <= width) return line;
  if (metrics.horizontalAdvance(line + ellipsis) <= width) return line + ellipsis;

  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
  qsizetype best = 0;
  for (qsizetype end = finder.toNextBoundary(); end > 0 && end < line.size();
       end = finder.toNextBoundary()) {
    if (metrics.horizontalAdvance(line.left(end) + ellipsis) > width) break;
    best = end;
  }
  return line.left(best) + ellipsis;
}

namespace PixelTitle {

bool available() { return QFontDatabase::families().contains(QString::fromLatin1(family)); }

QFont font(bool pixelFaceAvailable) {
  if (pixelFaceAvailable) {
    QFont pixel(QString::fromLatin1(family));
    // A fixed size: the face is drawn at a multiple of its 12-pixel grid.
    pixel.setPixelSize(24);
    pixel.setWeight(QFont::Normal);
    return pixel;
  }
  QFont system = QGuiApplication::font();
  system.setPixelSize(20);
  system.setWeight(QFont::DemiBold);
  return system;
}

}  // namespace PixelTitle

void pixelTitle(QWidget& label) { label.setFont(PixelTitle::font(PixelTitle::available())); }

}  // namespace tobrisk
