#pragma once

#include <QPointF>
#include <QRectF>
#include <optional>
#include <string>

#include "island/views/PaneButtons.h"
#include "monitors/ClipboardMonitor.h"
#include "session/Scheduler.h"

class QPainter;

namespace tobrisk {

// The expanded pane of a clipboard card: what was recognised (a trace's exception, a JSON
// document's size, a colour's swatch; nothing for a secret) and the buttons to dismiss the card
// or copy its result back. A value drawn into the detail rectangle.
struct ClipboardDetail {
  IslandItem item{};
  std::optional<ClipboardMonitor::Card> card = std::nullopt;

  enum class Action { dismiss, copy };

  // The two lines under a trace or JSON card; empty for the others.
  struct Summary {
    std::string main;
    std::string note;
    bool noteWarns = false;  // the note in yellow
  };
  std::optional<Summary> summary() const;
  std::string buttonTitle() const;
  PaneButtons buttons() const;

  QRectF buttonRow(const QRectF& frame) const;
  void paint(QPainter& painter, const QRectF& frame) const;
  std::optional<Action> click(const QPointF& point, const QRectF& frame) const;
};

}  // namespace tobrisk
