#pragma once

#include <QPointF>
#include <QRectF>
#include <optional>
#include <string>

#include "island/views/PaneButtons.h"
#include "session/Scheduler.h"
#include "settings/UpdateModel.h"

class QPainter;

namespace tobrisk {

// The expanded update item: the offered release with its notes, the pixel progress while it
// downloads or unpacks, and the buttons that drive the update model. A value drawn into the
// detail rectangle.
struct UpdateDetail {
  static constexpr double notesLimit = 250;

  IslandItem item{};
  UpdateModel::Phase phase = UpdateModel::Phase::idle;
  double progress = 0;
  double notesScroll = 0;  // points scrolled down long notes

  enum class Action { later, download, cancel, restart };

  bool showsProgress() const;
  std::optional<std::string> notes() const;
  PaneButtons buttons() const;
  // The estimates the island sizes its body by.
  static double notesHeight(const std::string& text);
  static double contentHeight(bool hasDetail, const std::optional<std::string>& notes,
                              bool progress);

  struct Layout {
    QRectF headline;
    std::optional<QRectF> detail, notes, progress;
    QRectF buttons;
  };
  Layout layout(const QRectF& frame) const;
  void paint(QPainter& painter, const QRectF& frame) const;
  std::optional<Action> click(const QPointF& point, const QRectF& frame) const;
};

}  // namespace tobrisk
