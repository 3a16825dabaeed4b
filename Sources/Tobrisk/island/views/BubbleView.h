#pragma once

#include <QPainterPath>
#include <QRectF>
#include <optional>
#include <string>

#include "activity/ChangeSet.h"
#include "activity/UsageWindow.h"
#include "island/views/BubbleChrome.h"
#include "session/Scheduler.h"

class QPainter;

namespace tobrisk {

// One secondary item beside the island, or one row of the open overflow list: a single line by
// the item's kind over the bubble chrome, its tail aimed at the island. A value: the root view
// gives it the item, the data the row shows and how far its appear animation has gone.
struct BubbleView {
  static constexpr double padding = 10;
  static constexpr double spacing = 6;
  static constexpr double minSpacer = 2;
  static constexpr double markSize = 11;
  static constexpr double contentDelay = 0.3;

  IslandItem item{};
  std::optional<double> aimX =
      std::nullopt;  // the tail's x in the bubble; absent for overflow rows
  double islandLower = 0, islandUpper = 0;
  // The appear animation now: how far divided, and how visible the content is.
  double separation = 1;
  double contentOpacity = 1;
  // What the changes and usage rows show, when the monitors still hold it.
  std::optional<ChangeSet> changes = std::nullopt;
  std::optional<UsageWindow> usage = std::nullopt;
  double now = 0;  // seconds since 1970, for the icons and dots

  // The appear animation at `elapsed` seconds after the bubble was first shown, `delay` late;
  // with reduced motion both are done at once.
  static double separationAt(double elapsed, double delay, bool reduceMotion);
  static double contentAt(double elapsed, double delay, bool reduceMotion);
  // Seconds after the first showing by which both have settled.
  static double settledAfter(double delay);

  enum class Row { standard, changes, usage, clipboard, alert };
  Row row() const;
  // "1 file", "%lld files", or without a change set the record's summary.
  std::string changesText() const;

  BubbleChrome chrome(const QRectF& frame) const;
  void paint(QPainter& painter, const QRectF& frame) const;

  // What a click at the point does.
  enum class Hit { none, bubble, browser };
  Hit hit(const QPointF& point, const QRectF& frame) const;
  static QPainterPath hitShape(const QRectF& frame);
  // The browser button of a standard row with a link, in the frame.
  std::optional<QRectF> browserRect(const QRectF& frame) const;
};

}  // namespace tobrisk
