#include "island/views/CompactRow.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "island/Labels.h"
#include "island/views/AgentIcon.h"
#include "island/views/AlertMark.h"
#include "island/views/ClipboardMark.h"
#include "island/views/DiffCounts.h"
#include "island/views/ElapsedText.h"
#include "island/views/IslandText.h"
#include "island/views/PixelText.h"
#include "island/views/StateGlyph.h"
#include "island/views/UsageDetail.h"

namespace tobrisk {

namespace {

using IslandText::white;

QFont systemFont(double size, QFont::Weight weight) {
  QFont font;
  font.setPixelSize(static_cast<int>(size));
  font.setWeight(weight);
  return font;
}

bool hasTitle(const IslandItem& item) {
  return item.record.title && !item.record.title->empty();
}

bool markOnly(const IslandItem& item) { return Labels::isClipboard(item) || Labels::isAlert(item); }

PixelText timeText(const std::string& text) { return ElapsedText::styled(text); }

void drawLine(QPainter& painter, const QRectF& rect, const std::string& text, const QFont& font,
              const QColor& color, Qt::Alignment align) {
  painter.save();
  painter.setFont(font);
  painter.setPen(color);
  const QString line = fitLine(QString::fromStdString(text), QFontMetricsF(font), rect.width());
  painter.drawText(rect, static_cast<int>(align | Qt::AlignVCenter | Qt::TextSingleLine), line);
  painter.restore();
}

}  // namespace

std::string WordAndTime::word() const { return Labels::stateWord(item); }

std::optional<std::string> WordAndTime::time() const {
  const SessionRecord& record = item.record;
  if (record.source == Source::update) {
    if (record.lastEvent != "downloading" && record.lastEvent != "extracting") return std::nullopt;
    const double progress = std::clamp(updateProgress, 0.0, 1.0);
    return std::to_string(static_cast<int>(std::lround(progress * 100))) + "%";
  }
  switch (item.display) {
    case DisplayState::done: return std::nullopt;
    case DisplayState::working:
    case DisplayState::compacting:
    case DisplayState::stale:
      return ElapsedText{record.turnStartedAt.value_or(record.stateSince), now}.text();
    case DisplayState::awaiting:
    case DisplayState::failed: return ElapsedText{record.stateSince, now}.text();
  }
  return std::nullopt;
}

std::optional<double> WordAndTime::nextChange() const {
  if (Labels::changeCounts(item) || Labels::isUsage(item)) return std::nullopt;
  if (!time()) return std::nullopt;
  const SessionRecord& record = item.record;
  if (record.source == Source::update) return std::floor(now) + 1;
  const double since = item.display == DisplayState::awaiting || item.display == DisplayState::failed
                           ? record.stateSince
                           : record.turnStartedAt.value_or(record.stateSince);
  // Both formats end in seconds: the text turns over at each whole second from `since`.
  if (now < since) return since + 1;
  return since + std::floor(now - since + AnimationClock::slack) + 1;
}

QFont WordAndTime::wordFont() { return systemFont(12, QFont::DemiBold); }
QFont WordAndTime::timeFont() { return systemFont(11, QFont::Medium); }

QSizeF WordAndTime::wordSize() const {
  const std::string text = word();
  if (text.empty()) return {0, 0};
  const QFontMetricsF metrics(wordFont());
  return {metrics.horizontalAdvance(QString::fromStdString(text)), metrics.height()};
}

QSizeF WordAndTime::timeSize() const {
  const std::optional<std::string> text = time();
  return text ? timeText(*text).size() : QSizeF(0, 0);
}

WordAndTime::Fit WordAndTime::fit(double width) const {
  const double wordWidth = wordSize().width();
  const double timeWidth = timeSize().width();
  const double both = wordWidth + (wordWidth > 0 && timeWidth > 0 ? spacing : 0) + timeWidth;
  if (both <= width) return Fit::both;
  if (wordWidth <= width) return Fit::word;
  return Fit::time;
}

double WordAndTime::usedWidth(double width) const {
  if (const std::optional<Labels::ChangeCounts> counts = Labels::changeCounts(item)) {
    return DiffCounts{counts->added, counts->removed, 1.5}.widthIn(width);
  }
  if (Labels::isUsage(item)) {
    return PixelText{Labels::usageWord(item), 1.5, Qt::white, systemFont(12, QFont::DemiBold)}
        .size()
        .width();
  }
  const Fit chosen = fit(width);
  const double w = wordSize().width(), t = timeSize().width();
  if (chosen == Fit::both) return w + t + (w > 0 && t > 0 ? spacing : 0);
  return chosen == Fit::word ? w : t;
}

void WordAndTime::paint(QPainter& painter, const QRectF& frame) const {
  if (const std::optional<Labels::ChangeCounts> counts = Labels::changeCounts(item)) {
    const DiffCounts view{counts->added, counts->removed, 1.5};
    const double used = view.widthIn(frame.width());
    view.paint(painter, QRectF(frame.center().x() - used / 2, frame.y(), used, frame.height()));
    return;
  }
  if (Labels::isUsage(item)) {
    const PixelText usage{Labels::usageWord(item), 1.5, UsageDetail::tint(item),
                          systemFont(12, QFont::DemiBold)};
    const QSizeF size = usage.size();
    usage.paint(painter, QRectF(frame.center() - QPointF(size.width() / 2, size.height() / 2), size));
    return;
  }
  const Fit chosen = fit(frame.width());
  const bool showWord = chosen != Fit::time && !word().empty();
  const std::optional<std::string> timeLabel = chosen != Fit::word ? time() : std::nullopt;
  const QSizeF wordExtent = showWord ? wordSize() : QSizeF(0, 0);
  const QSizeF timeExtent = timeLabel ? timeText(*timeLabel).size() : QSizeF(0, 0);
  const double total = wordExtent.width() + timeExtent.width() +
                       (showWord && timeLabel ? spacing : 0);
  double x = frame.center().x() - total / 2;
  if (showWord) {
    drawLine(painter, QRectF(x, frame.y(), wordExtent.width() + 1, frame.height()), word(),
             wordFont(), Qt::white, Qt::AlignLeft);
    x += wordExtent.width() + spacing;
  }
  if (timeLabel) {
    timeText(*timeLabel).paint(
        painter, QRectF(x, frame.center().y() - timeExtent.height() / 2, timeExtent.width(),
                        timeExtent.height()));
  }
}

double CompactRow::sideWidth() const { return 86 + (showTitle ? metrics.titleWing : 0); }

bool CompactRow::titleMode() const {
  return showTitle && metrics.hasNotch && hasTitle(item) && metrics.titleWing > 0;
}

double CompactRow::width() const {
  return metrics.notchWidth + 172 + 12 + (showTitle ? 2 * metrics.titleWing : 0);
}

CompactRow::Parts CompactRow::parts(const QRectF& frame) const {
  const double x = frame.center().x() - width() / 2 + 6;
  const double side = sideWidth();
  return {QRectF(x, frame.y(), side, frame.height()),
          QRectF(x + side, frame.y(), metrics.notchWidth, frame.height()),
          QRectF(x + side + metrics.notchWidth, frame.y(), side, frame.height())};
}

namespace {
double markWidth(const IslandItem& item) {
  if (Labels::isClipboard(item)) return ClipboardMark{item, 13}.extent().width();
  if (Labels::isAlert(item)) return AlertMark{item, 14}.side();
  return AgentIcon{Source::claude, CompactRow::iconSize, false}.frameSize().width() +
         CompactRow::markSpacing + CompactRow::glyphSize + 2;
}
}  // namespace

QRectF CompactRow::iconRect(const QRectF& frame) const {
  if (markOnly(item)) return {};
  const QRectF left = parts(frame).left.adjusted(sidePadding, 0, -sidePadding, 0);
  const double x = titleMode() ? left.x() : left.center().x() - markWidth(item) / 2;
  const QSizeF size = AgentIcon{Source::claude, iconSize, false}.frameSize();
  return {QPointF(x, left.center().y() - size.height() / 2), size};
}

QRectF CompactRow::glyphRect(const QRectF& frame) const {
  if (markOnly(item)) return {};
  const QRectF icon = iconRect(frame);
  const double side = glyphSize + 2;
  return {icon.right() + markSpacing, icon.center().y() - side / 2, side, side};
}

std::optional<QRectF> CompactRow::titleRect(const QRectF& frame) const {
  if (!titleMode()) return std::nullopt;
  const QRectF left = parts(frame).left.adjusted(sidePadding, 0, -sidePadding, 0);
  const double x = left.x() + markWidth(item) + markSpacing;
  return QRectF(x, left.y(), std::max(0.0, left.right() - x), left.height());
}

std::optional<std::pair<std::string, double>> CompactRow::middleText() const {
  if (metrics.hasNotch) return std::nullopt;
  if (showTitle && hasTitle(item)) return std::pair{*item.record.title, 0.85};
  return std::pair{item.record.projectName(), 0.6};
}

namespace {
QRectF padded(const QRectF& area) { return area.adjusted(-2, -2, 2, 2); }
}  // namespace

std::vector<FrameRequest> CompactRow::frames(const QRectF& frame) const {
  std::vector<FrameRequest> result;
  if (markOnly(item)) return result;
  const AgentIcon icon{Labels::iconSource(item), iconSize, item.display == DisplayState::working};
  if (const std::optional<double> interval = icon.redrawInterval())
    result.push_back(FrameRequest::every(padded(iconRect(frame)), *interval, now));
  if (const std::optional<double> interval = StateGlyph{item, glyphSize}.redrawInterval())
    result.push_back(FrameRequest::every(padded(glyphRect(frame)), *interval, now));
  // The time only where it is shown: a row too narrow for it shows the word alone.
  const QRectF right = parts(frame).right;
  const WordAndTime part{item, updateProgress, now};
  if (part.fit(right.width() - 2 * sidePadding) != WordAndTime::Fit::word) {
    if (const std::optional<double> at = part.nextChange()) result.push_back({padded(right), *at});
  }
  return result;
}

QFont CompactRow::titleFont() { return systemFont(12, QFont::Medium); }

void CompactRow::paint(QPainter& painter, const QRectF& frame) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  const Parts p = parts(frame);
  if (Labels::isClipboard(item) || Labels::isAlert(item)) {
    const QRectF left = p.left.adjusted(sidePadding, 0, -sidePadding, 0);
    const double x = titleMode() ? left.x() : left.center().x() - markWidth(item) / 2;
    if (Labels::isClipboard(item)) {
      ClipboardMark{item, 13}.paint(painter, x, left.center().y());
    } else {
      const AlertMark mark{item, 14};
      mark.paint(painter, QPointF(x, left.center().y() - mark.side() / 2));
    }
  } else {
    // Only the parts that reach into what is redrawn: the moving ones repaint alone.
    if (reachesRedrawnPart(painter, iconRect(frame)))
      AgentIcon{Labels::iconSource(item), iconSize, item.display == DisplayState::working}.paint(
          painter, iconRect(frame).topLeft(), now);
    if (reachesRedrawnPart(painter, glyphRect(frame)))
      StateGlyph{item, glyphSize}.paint(painter, glyphRect(frame).topLeft(), now);
  }
  if (const std::optional<QRectF> title = titleRect(frame);
      title && reachesRedrawnPart(painter, *title)) {
    drawLine(painter, *title, *item.record.title, titleFont(), white(0.85), Qt::AlignLeft);
  }
  if (const auto middle = middleText(); middle && reachesRedrawnPart(painter, p.middle)) {
    drawLine(painter, p.middle, middle->first, titleFont(), white(middle->second), Qt::AlignHCenter);
  }
  if (!markOnly(item) && reachesRedrawnPart(painter, p.right)) {
    const QRectF right = p.right.adjusted(sidePadding, 0, -sidePadding, 0);
    const WordAndTime part{item, updateProgress, now};
    QRectF area = right;
    if (titleMode()) {
      // Trailing: the part's own width against the right edge.
      const double used = part.usedWidth(right.width());
      area = QRectF(right.right() - std::min(used, right.width()), right.y(),
                    std::min(used, right.width()), right.height());
    }
    part.paint(painter, area);
  }
  painter.restore();
}

}  // namespace tobrisk
