#include "island/views/IslandBody.h"

#include <QColor>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "island/IslandModel.h"
#include "app/L10n.h"
#include "island/Labels.h"
#include "island/views/CompactRow.h"
#include "island/views/ElapsedText.h"
#include "island/views/NoticeView.h"

namespace tobrisk {

double IslandBody::topRadius() const {
  return expandedWithItem() ? expandedTopRadius : collapsedTopRadius;
}

NotchShape IslandBody::shape() const {
  return {topRadius(), expandedWithItem() ? expandedBottomRadius : collapsedBottomRadius};
}

double IslandBody::shadowRadius() const { return expandedWithItem() ? expandedShadowRadius : 0; }

IslandBody::Content IslandBody::content() const {
  if (item) return Content::item;
  if (notice) return Content::notice;
  return Content::none;
}

std::string IslandBody::contentKey() const {
  switch (content()) {
    case Content::item: return item->record.key();
    case Content::notice: return "notice";
    case Content::none: break;
  }
  return {};
}

bool IslandBody::showsUpdateDetail() const {
  return item && item->record.source == Source::update;
}

QRectF IslandBody::rowRect(const QRectF& frame) const {
  return {frame.x(), frame.y(), frame.width(), std::min(metrics.notchHeight, frame.height())};
}

QRectF IslandBody::detailRect(const QRectF& frame) const {
  const QRectF row = rowRect(frame);
  return {frame.x(), row.bottom(), frame.width(), std::max(0.0, frame.bottom() - row.bottom())};
}

QRectF IslandBody::topLine(const QRectF& frame, double topRadius) {
  const double inset = std::min(std::max(topRadius, 0.0), frame.width() / 2);
  return {frame.x() + inset, frame.y(), frame.width() - 2 * inset, 1};
}

bool IslandBody::tappable() const {
  if (!item) return false;
  return !(Labels::isClipboard(*item) && item->record.lastEvent == "secret");
}

bool IslandBody::tap(IslandModel& model) const {
  if (!tappable()) return false;
  model.togglePin();
  return true;
}

std::string IslandBody::accessibleLabel() const {
  if (item) return Labels::accessibility(*item);
  if (notice) return *notice;
  return tr("Tobrisk, idle");
}

void IslandBody::paintShape(QPainter& painter, const QRectF& frame, const NotchShape& shape,
                            double shadowRadius) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  const QPainterPath outline = shape.path(frame);
  // The shadow as rings fading outwards, without offset; the screen's top edge hides its upper half.
  const int rings = static_cast<int>(std::ceil(std::max(shadowRadius, 0.0)));
  for (int ring = rings; ring >= 1; --ring) {
    const double grow = shadowRadius * ring / rings;
    painter.setBrush(QColor(0, 0, 0, static_cast<int>(255 * shadowOpacity / rings * 1.4)));
    painter.drawPath(shape.path(frame.adjusted(-grow, -grow, grow, grow)) - outline);
  }
  painter.fillPath(outline, Qt::black);
  painter.fillRect(topLine(frame, shape.effectiveRadii(frame).top), Qt::black);
  painter.restore();
}

void IslandBody::paintContent(QPainter& painter, const QRectF& frame, const Look& look,
                              double opacity) const {
  if (opacity <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setClipPath(look.shape.path(frame), Qt::IntersectClip);
  painter.setOpacity(painter.opacity() * std::min(opacity, 1.0));
  switch (content()) {
    case Content::item:
      CompactRow{*item, metrics, updateProgress, !expanded, now}.paint(painter, rowRect(frame));
      if (look.detailOpacity > 0) {
        painter.save();
        painter.setOpacity(painter.opacity() * std::min(look.detailOpacity, 1.0));
        if (pane) {
          pane->paint(painter, detailRect(frame));
        } else if (detail) {
          detail->paint(painter, detailRect(frame));
        }
        painter.restore();
      }
      break;
    case Content::notice:
      NoticeView{*notice, true}.paint(painter, noticeRect(frame));
      break;
    case Content::none:
      break;
  }
  painter.restore();
}

std::vector<FrameRequest> IslandBody::frames(const QRectF& frame, const Look& look) const {
  if (look.contentOpacity <= 0 || content() != Content::item) return {};
  std::vector<FrameRequest> result =
      CompactRow{*item, metrics, updateProgress, !expanded, now}.frames(rowRect(frame));
  // The expanded detail's running times and progress move on with the seconds.
  if (showsDetail() && look.detailOpacity > 0)
    result.push_back(FrameRequest::every(detailRect(frame), ElapsedText::tick, now));
  return result;
}

void IslandBody::paint(QPainter& painter, const QRectF& frame, const Look& look) const {
  paintShape(painter, frame, look.shape, look.shadowRadius);
  paintContent(painter, frame, look, look.contentOpacity);
}

}  // namespace tobrisk
