#pragma once

#include <QPointF>
#include <QRectF>
#include <optional>
#include <variant>

#include "island/views/AlertDetail.h"
#include "island/views/ChangesDetail.h"
#include "island/views/ClipboardDetail.h"
#include "island/views/ExpandedDetail.h"
#include "island/views/UpdateDetail.h"
#include "island/views/UsageDetail.h"
#include "session/Scheduler.h"

class QPainter;

namespace tobrisk {

class IslandActions;
class IslandModel;

// The richer pane an expanded item hands over to: its change summary, usage window, clipboard
// card or alert, or the update detail for the update item. Chosen from what the model and the
// monitors hold now; drawn into the detail rectangle; its clicks become island actions.
struct DetailPane {
  std::variant<ChangesDetail, UsageDetail, ClipboardDetail, AlertDetail, UpdateDetail> pane;

  // The pane for the item, in the order change set, usage window, clipboard card, alert (the
  // update detail for the update item); nothing for an item the standard detail shows.
  static std::optional<DetailPane> choose(const IslandItem& item, const IslandModel& model,
                                          const IslandActions& actions, double now);

  void paint(QPainter& painter, const QRectF& frame) const;
  // Performs the action under the point; says whether there was one.
  bool click(const QPointF& point, const QRectF& frame, IslandActions& actions) const;
  // The buttons and rows as controls of the expanded island; each performs its click. `actions`
  // must outlive them; without actions there are none.
  std::vector<DetailControl> controls(const QRectF& frame, IslandActions* actions) const;
  // The changes pane's row under the point, for its hover highlight.
  std::optional<std::size_t> rowAt(const QPointF& point, const QRectF& frame) const;
};

}  // namespace tobrisk
