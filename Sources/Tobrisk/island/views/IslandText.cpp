#include "island/views/IslandText.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "island/views/PixelText.h"

namespace tobrisk::IslandText {

QColor white(double opacity) {
  QColor color(Qt::white);
  color.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
  return color;
}

QFont font(double size, QFont::Weight weight, bool monospaced) {
  QFont result = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
  result.setPixelSize(static_cast<int>(std::lround(size)));
  result.setWeight(weight);
  return result;
}

void line(QPainter& painter, const QRectF& rect, const std::string& text, const QFont& font,
          const QColor& color, Qt::Alignment align, Cut cut) {
  if (text.empty() || rect.width() <= 0) return;
  painter.save();
  painter.setFont(font);
  painter.setPen(color);
  const QFontMetricsF metrics(font);
  const QString whole = QString::fromStdString(text);
  QString shown;
  if (cut == Cut::middle) {
    QString single = whole;
    single.replace(QChar('\n'), QChar(' '));
    shown = metrics.elidedText(single, Qt::ElideMiddle, rect.width());
  } else {
    shown = fitLine(whole, metrics, rect.width());
  }
  painter.drawText(rect, static_cast<int>(align | Qt::AlignVCenter | Qt::TextSingleLine), shown);
  painter.restore();
}

namespace {

// Lays the text out in lines of `width`; at most `maxLines` when above 0, the last of them then
// holding the rest of the text cut with "…".
std::vector<std::pair<QString, double>> layoutLines(const std::string& text, const QFont& font,
                                                    double width, int maxLines, double& height) {
  std::vector<std::pair<QString, double>> lines;
  const QString whole = QString::fromStdString(text);
  const QFontMetricsF metrics(font);
  height = 0;
  qsizetype offset = 0;
  for (const QString& paragraph : whole.split(QChar('\n'))) {
    QTextLayout layout(paragraph, font);
    layout.beginLayout();
    bool any = false;
    bool full = false;
    while (true) {
      QTextLine textLine = layout.createLine();
      if (!textLine.isValid()) break;
      any = true;
      textLine.setLineWidth(width);
      if (maxLines > 0 && static_cast<int>(lines.size()) + 1 == maxLines) {
        QString rest = whole.mid(offset + textLine.textStart());
        rest.replace(QChar('\n'), QChar(' '));
        lines.emplace_back(fitLine(rest.trimmed(), metrics, width), height);
        height += metrics.height();
        full = true;
        break;
      }
      lines.emplace_back(paragraph.mid(textLine.textStart(), textLine.textLength()), height);
      height += metrics.height();
    }
    layout.endLayout();
    if (full) break;
    if (!any) {
      lines.emplace_back(QString(), height);
      height += metrics.height();
      if (maxLines > 0 && static_cast<int>(lines.size()) >= maxLines) break;
    }
    offset += paragraph.size() + 1;
  }
  return lines;
}

}  // namespace

double wrapped(QPainter& painter, const QRectF& rect, const std::string& text, const QFont& font,
               const QColor& color, int maxLines) {
  double height = 0;
  const auto lines = layoutLines(text, font, rect.width(), maxLines, height);
  painter.save();
  painter.setFont(font);
  painter.setPen(color);
  const QFontMetricsF metrics(font);
  for (const auto& [text_, y] : lines) {
    painter.drawText(QRectF(rect.x(), rect.y() + y, rect.width(), metrics.height()),
                     static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine),
                     text_);
  }
  painter.restore();
  return height;
}

double wrappedHeight(const std::string& text, const QFont& font, double width, int maxLines) {
  double height = 0;
  layoutLines(text, font, width, maxLines, height);
  return height;
}

double width(const std::string& text, const QFont& font) {
  return QFontMetricsF(font).horizontalAdvance(QString::fromStdString(text));
}

double lineHeight(const QFont& font) { return QFontMetricsF(font).height(); }

void scrollThumb(QPainter& painter, const QRectF& list, double total, double offset) {
  const double most = total - list.height();
  if (most <= 0 || list.height() <= 0) return;
  const double thumb = list.height() * list.height() / total;
  const double y = list.top() + (list.height() - thumb) * std::clamp(offset, 0.0, most) / most;
  QPainterPath bar;
  bar.addRoundedRect(QRectF(list.right() + 4, y, 3, thumb), 1.5, 1.5);
  painter.fillPath(bar, white(0.35));
}

}  // namespace tobrisk::IslandText
