#include "island/views/BubbleView.h"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

#include "app/L10n.h"
#include "island/Labels.h"
#include "island/NotchMotion.h"
#include "island/views/AgentIcon.h"
#include "island/views/AlertMark.h"
#include "island/views/ClipboardMark.h"
#include "island/views/DiffCounts.h"
#include "island/views/IslandText.h"
#include "island/views/PixelGlyph.h"
#include "island/views/PixelText.h"
#include "island/views/StateGlyph.h"
#include "island/views/UsageDetail.h"
#include "settings/views/Palette.h"

namespace tobrisk {

namespace {

QFont nameFont() { return IslandText::font(11, QFont::Medium); }
QFont wordFont() { return IslandText::font(11, QFont::Normal); }

// A compass in a ring: the browser symbol.
void paintBrowserSymbol(QPainter& painter, const QRectF& square, const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  const double r = std::min(square.width(), square.height()) / 2 - 0.75;
  const QPointF c = square.center();
  painter.setPen(QPen(color, 1.2));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(c, r, r);
  QPainterPath needle;
  const double n = r * 0.62, w = r * 0.26;
  needle.moveTo(c + QPointF(n * 0.7, -n * 0.7));
  needle.lineTo(c + QPointF(-w * 0.7, -w * 0.7));
  needle.lineTo(c + QPointF(-n * 0.7, n * 0.7));
  needle.lineTo(c + QPointF(w * 0.7, w * 0.7));
  needle.closeSubpath();
  painter.setPen(Qt::NoPen);
  painter.fillPath(needle, color);
  painter.restore();
}

}  // namespace

double BubbleView::separationAt(double elapsed, double delay, bool reduceMotion) {
  if (reduceMotion) return 1;
  const double t = elapsed - delay;
  if (t >= NotchMotion::bubbleDivide.settlingDuration()) return 1;
  return std::clamp(NotchMotion::bubbleDivide.value(t), 0.0, 1.0);
}

double BubbleView::contentAt(double elapsed, double delay, bool reduceMotion) {
  if (reduceMotion) return 1;
  const double t = elapsed - delay - contentDelay;
  if (t >= NotchMotion::contents.settlingDuration()) return 1;
  return std::clamp(NotchMotion::contents.value(t), 0.0, 1.0);
}

double BubbleView::settledAfter(double delay) {
  return delay + std::max(NotchMotion::bubbleDivide.settlingDuration(),
                          contentDelay + NotchMotion::contents.settlingDuration());
}

BubbleView::Row BubbleView::row() const {
  if (Labels::isChanges(item)) return Row::changes;
  if (Labels::isUsage(item)) return Row::usage;
  if (Labels::isClipboard(item)) return Row::clipboard;
  if (Labels::isAlert(item)) return Row::alert;
  return Row::standard;
}

std::string BubbleView::changesText() const {
  if (!changes) return item.record.summary.value_or("");
  const std::size_t files = changes->files.size();
  if (files == 1) return tr("1 file");
  return tr("%lld files", static_cast<long long>(files));
}

BubbleChrome BubbleView::chrome(const QRectF& frame) const {
  return {separation, frame.size(), aimX, islandLower, islandUpper};
}

QPainterPath BubbleView::hitShape(const QRectF& frame) { return BubbleChrome::capsule(frame); }

std::optional<QRectF> BubbleView::browserRect(const QRectF& frame) const {
  if (row() != Row::standard || !item.record.webURL) return std::nullopt;
  const double right = frame.right() - padding;
  const double word = IslandText::width(Labels::stateWord(item), wordFont());
  const double side = 13;
  return QRectF(right - word - spacing - side, frame.center().y() - side / 2, side, side);
}

BubbleView::Hit BubbleView::hit(const QPointF& point, const QRectF& frame) const {
  if (!hitShape(frame).contains(point)) return Hit::none;
  if (const std::optional<QRectF> browser = browserRect(frame);
      browser && browser->adjusted(-3, -3, 3, 3).contains(point)) {
    return Hit::browser;
  }
  return Hit::bubble;
}

void BubbleView::paint(QPainter& painter, const QRectF& frame) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  chrome(frame).paint(painter, frame.topLeft() - QPointF(0, BubbleChrome::bodyTop));
  if (contentOpacity <= 0) {
    painter.restore();
    return;
  }
  painter.setOpacity(painter.opacity() * std::min(contentOpacity, 1.0));
  const double cy = frame.center().y();
  double x = frame.left() + padding;
  const double right = frame.right() - padding;
  auto icon = [&](Source source, bool working) {
    const AgentIcon mark{source, markSize, working};
    const QSizeF size = mark.frameSize();
    mark.paint(painter, QPointF(x, cy - size.height() / 2), now);
    x += size.width() + spacing;
  };
  auto glyph = [&](PixelGlyph::Kind kind, const QColor& color) {
    PixelGlyph{kind, markSize, color}.paint(painter, QPointF(x + 1, cy - markSize / 2));
    x += markSize + 2 + spacing;
  };
  // The line's text gets what the parts on its right leave, less the spacer.
  auto text = [&](const std::string& value, double trailing) {
    const double room = std::max(0.0, right - trailing - minSpacer - x);
    IslandText::line(painter, QRectF(x, frame.top(), room, frame.height()), value, nameFont(),
                     Qt::white);
  };

  switch (row()) {
    case Row::standard: {
      icon(item.record.source, item.display == DisplayState::working);
      StateGlyph{item, markSize}.paint(painter, QPointF(x, cy - (markSize + 2) / 2), now);
      x += markSize + 2 + spacing;
      const std::string word = Labels::stateWord(item);
      const double wordWidth = IslandText::width(word, wordFont());
      double trailing = wordWidth;
      if (const std::optional<QRectF> browser = browserRect(frame)) {
        trailing += spacing + browser->width();
        paintBrowserSymbol(painter, *browser, IslandText::white(0.85));
      }
      text(item.record.projectName(), trailing + spacing);
      IslandText::line(painter,
                       QRectF(right - wordWidth, frame.top(), wordWidth + 1, frame.height()), word,
                       wordFont(), IslandText::white(0.6));
      break;
    }
    case Row::changes: {
      Source source = Source::claude;
      if (item.record.lastEvent) {
        if (std::optional<Source> named = sourceFromRawValue(*item.record.lastEvent))
          source = *named;
      }
      icon(source, false);
      glyph(PixelGlyph::Kind::changes, Palette::switchOn());
      double trailing = 0;
      if (changes) {
        const DiffCounts counts{changes->added(), changes->removed(), 1.5};
        const double room = std::max(0.0, right - x - minSpacer);
        trailing = counts.widthIn(room / 2);
        counts.paint(painter, QRectF(right - trailing, frame.top(), trailing, frame.height()),
                     true);
      }
      text(changesText(), trailing + (trailing > 0 ? spacing : 0));
      break;
    }
    case Row::usage: {
      const QColor tint = UsageDetail::tint(item);
      icon(usage ? usage->agent : Source::codex, false);
      glyph(PixelGlyph::Kind::usage, tint);
      const PixelText word{Labels::stateWord(item), 1.5, tint,
                           IslandText::font(11, QFont::DemiBold)};
      const QSizeF size = word.size();
      word.paint(painter,
                 QRectF(right - size.width(), cy - size.height() / 2, size.width(), size.height()));
      text(usage ? Labels::windowName(*usage) : std::string(), size.width() + spacing);
      break;
    }
    case Row::clipboard: {
      const ClipboardMark mark{item, markSize};
      mark.paint(painter, x, cy);
      if (!mark.secret()) {
        const std::string hint = tr("Tap to open");
        const double w = IslandText::width(hint, wordFont());
        IslandText::line(painter, QRectF(right - w, frame.top(), w + 1, frame.height()), hint,
                         wordFont(), IslandText::white(0.6));
      }
      break;
    }
    case Row::alert: {
      const AlertMark mark{item, markSize};
      mark.paint(painter, QPointF(x, cy - mark.side() / 2));
      x += mark.side() + spacing;
      text(item.record.title.value_or(""), 0);
      break;
    }
  }
  painter.restore();
}

}  // namespace tobrisk
