#pragma once

#include <QPointF>
#include <QRectF>
#include <optional>

#include "island/views/PaneButtons.h"
#include "session/Scheduler.h"

class QPainter;

namespace tobrisk {

// The expanded pane of an alert: its title, its body in at most three lines, and "Open" (with
// "Dismiss" beside it) for an alert with a target, else "Got it". A value drawn into the detail
// rectangle.
struct AlertDetail {
  static constexpr int bodyLines = 3;

  IslandItem item{};
  bool hasEntry = false;   // the alert server still shows it
  bool hasTarget = false;  // its request names something to open

  enum class Action { dismiss, perform };
  PaneButtons buttons() const;
  QRectF buttonRow(const QRectF& frame) const;
  void paint(QPainter& painter, const QRectF& frame) const;
  std::optional<Action> click(const QPointF& point, const QRectF& frame) const;
};

}  // namespace tobrisk
