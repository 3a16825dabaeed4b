#pragma once

#include <QPainterPath>
#include <QRectF>
#include <optional>
#include <string>
#include <vector>

#include "session/Scheduler.h"
#include "island/IslandMetrics.h"
#include "island/NotchShape.h"
#include "island/views/AnimationClock.h"
#include "island/views/DetailPane.h"
#include "island/views/ExpandedDetail.h"

class QPainter;

namespace tobrisk {

class IslandModel;

// The black notch-shaped island: the primary item's row at the top, its detail below while
// expanded, or a notice when there is no item. A value; the root view gives it its frame and the
// animated look it is drawn in.
struct IslandBody {
  static constexpr double collapsedTopRadius = 6;
  static constexpr double collapsedBottomRadius = 14;
  static constexpr double expandedTopRadius = 18;
  static constexpr double expandedBottomRadius = 24;
  static constexpr double expandedShadowRadius = 6;
  static constexpr double shadowOpacity = 0.5;

  std::optional<IslandItem> item;
  std::optional<std::string> notice;
  bool expanded = false;
  IslandMetrics metrics;
  // Stamped when drawn: the wall clock for running times, the update download progress.
  double now = 0;
  double updateProgress = 0;
  // The standard detail or the item's pane, made by the root view from the model while expanded
  // (not for the update item).
  std::optional<ExpandedDetail> detail = std::nullopt;
  // The update detail, for the update item while expanded.
  std::optional<DetailPane> pane = std::nullopt;

  bool expandedWithItem() const { return expanded && item.has_value(); }
  double topRadius() const;
  NotchShape shape() const;
  double shadowRadius() const;

  // What fills the body; a new key replaces the content instead of changing it.
  enum class Content { none, item, notice };
  Content content() const;
  // The record key for an item, "notice" for a notice, else empty.
  std::string contentKey() const;
  bool showsDetail() const { return expandedWithItem(); }
  // The detail drawn for update items, the standard one for every other source.
  bool showsUpdateDetail() const;

  // Inside `frame`: the compact row as high as the notch, the detail in the rest.
  QRectF rowRect(const QRectF& frame) const;
  QRectF detailRect(const QRectF& frame) const;
  QRectF noticeRect(const QRectF& frame) const { return rowRect(frame); }
  // The 1-point line along the top edge between the two upper corners.
  static QRectF topLine(const QRectF& frame, double topRadius);

  // Whether a tap pins: not without an item, nor on the card of a copied secret.
  bool tappable() const;
  // Toggles the model's pin when tappable; says whether it did.
  bool tap(IslandModel& model) const;
  // The item's label, else the notice, else the idle text.
  std::string accessibleLabel() const;

  // How it is drawn at one moment of its animations.
  struct Look {
    NotchShape shape;
    double shadowRadius = 0;
    double contentOpacity = 1;
    double detailOpacity = 1;
  };
  Look settledLook() const { return {shape(), shadowRadius(), 1, showsDetail() ? 1.0 : 0.0}; }

  // The frames its moving content wants after it was drawn into `frame` with `look`.
  std::vector<FrameRequest> frames(const QRectF& frame, const Look& look) const;

  // The shape with its shadow and top line, then the content clipped to the shape.
  void paint(QPainter& painter, const QRectF& frame, const Look& look) const;
  // Only the content, clipped to the shape.
  void paintContent(QPainter& painter, const QRectF& frame, const Look& look,
                    double opacity) const;
  // The black shape with a shadow of `shadowRadius` around it.
  static void paintShape(QPainter& painter, const QRectF& frame, const NotchShape& shape,
                         double shadowRadius);
};

}  // namespace tobrisk
