#pragma once

#include <QPointF>
#include <QSizeF>
#include <string>

#include "session/Scheduler.h"

class QPainter;

namespace tobrisk {

// What stands for a clipboard card in the compact row (size 13) and in a bubble (size 11): the
// padlock for a secret, else the kind's short word ("Trace", "JSON", "Color").
struct ClipboardMark {
  IslandItem item{};
  double size = 13;

  bool secret() const { return item.record.lastEvent == "secret"; }
  std::string word() const;
  QSizeF extent() const;
  // Drawn with its left edge at `left`, vertically centred on `centreY`.
  void paint(QPainter& painter, double left, double centreY) const;
  std::string accessibleLabel() const;
};

}  // namespace tobrisk
