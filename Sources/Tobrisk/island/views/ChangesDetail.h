#pragma once

#include <QPointF>
#include <QRectF>
#include <cstddef>
#include <optional>

#include "activity/ChangeSet.h"
#include "island/views/PaneButtons.h"
#include "session/Scheduler.h"

class QPainter;

namespace tobrisk {

// The expanded pane of an agent's change summary: the changed files with their line counts, each
// row opening that file's diff, and buttons to dismiss the summary or open the whole diff. A
// value drawn into the detail rectangle under the compact row.
struct ChangesDetail {
  static constexpr double rowHeight = 24;
  static constexpr std::size_t visibleRows = 6;
  static constexpr double headerHeight = 14;
  static constexpr double spacing = 6;

  IslandItem item{};
  ChangeSet set{};
  std::optional<std::size_t> hovered = std::nullopt;  // the row under the pointer
  double scroll = 0;                                  // points scrolled down the list

  enum class Action { dismiss, openDiff, openFile };
  struct Click {
    Action action = Action::dismiss;
    std::optional<std::string> file = std::nullopt;  // openFile only
  };

  double listHeight() const;
  bool showsScrollIndicator() const { return set.files.size() > visibleRows; }
  double maxScroll() const;
  // "old → new" for a rename, else the path.
  static std::string fileName(const FileChange& file);
  PaneButtons buttons() const;

  struct Layout {
    QRectF header, list, buttons;
  };
  Layout layout(const QRectF& frame) const;
  // Each file's row as drawn now (scrolled), in order; rows outside the list are clipped.
  QRectF rowRect(const QRectF& frame, std::size_t index) const;
  std::optional<std::size_t> rowAt(const QPointF& point, const QRectF& frame) const;

  void paint(QPainter& painter, const QRectF& frame) const;
  std::optional<Click> click(const QPointF& point, const QRectF& frame) const;
};

}  // namespace tobrisk
