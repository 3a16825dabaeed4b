#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <optional>

#include "activity/UsageWindow.h"
#include "island/views/PaneButtons.h"
#include "session/Scheduler.h"

class QPainter;

namespace tobrisk {

// The expanded pane of a usage-limit warning: how much of the window is used as a bar in the
// stage's colour, and when it comes back. A value drawn into the detail rectangle.
struct UsageDetail {
  IslandItem item{};
  UsageWindow window{};
  double now = 0;  // seconds since 1970, for the reset time

  // The colour of a usage item by its stage: red at 100, orange at 95, green once reset, else
  // yellow.
  static QColor tint(const IslandItem& item);
  // 0 once reset, else the used share capped at 1.
  double fillFraction() const;
  std::string subtitle() const;
  std::string resetLine() const;
  PaneButtons buttons() const;

  struct Layout {
    QRectF headline, subtitle, track, fill, reset, buttons;
  };
  Layout layout(const QRectF& frame) const;
  void paint(QPainter& painter, const QRectF& frame) const;
  // True when the click was on Dismiss.
  bool click(const QPointF& point, const QRectF& frame) const;
};

}  // namespace tobrisk
