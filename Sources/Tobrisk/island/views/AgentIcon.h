#pragma once

#include <QPainter>
#include <QPainterPath>
#include <QSizeF>
#include <optional>

#include "session/SessionRecord.h"

namespace tobrisk {

// A source's mark: the agent's logo, or a symbol for the other sources, in the source's tint;
// while the agent works it pulses. A value: it draws what it is given and keeps nothing.
struct AgentIcon {
  Source source = Source::claude;
  double size = 16;  // point size of the mark
  bool working = false;

  // The view's frame: 1.3·size wide and size high, the mark centred in it.
  QSizeF frameSize() const;
  // 1 at rest; while working 0.72 + 0.28·sin(4t), so never below 0.44. t in timeline seconds.
  double opacity(double t) const;
  // How often the pulse needs a new frame: every 0.25 s while working, never at rest.
  std::optional<double> redrawInterval() const;
  // Draws the mark into the frame whose top-left corner is `origin`, at timeline time t.
  void paint(QPainter& painter, const QPointF& origin, double t) const;

  // The symbol drawn for a source without a logo, in a 24-unit box, with its own fill rule
  // (stand-ins for "hammer.fill", "server.rack", "arrow.triangle.branch" and
  // "rectangle.topthird.inset.filled"); empty for the agents.
  static QPainterPath symbol(Source source);
};

}  // namespace tobrisk
