#pragma once

#include <QRectF>
#include <functional>
#include <optional>
#include <vector>

#include "platform/MainLoop.h"

class QPainter;

namespace tobrisk {

// Whether `area` (in the painter's coordinates) reaches into the part of the window being
// redrawn: a part that does not need not be drawn. True when the painter does not say.
bool reachesRedrawnPart(QPainter& painter, const QRectF& area);

// When a moving part of a view wants its next frame, and where it is drawn.
struct FrameRequest {
  QRectF area;  // view coordinates
  double at = 0;  // loop time (seconds since 1970)

  // A part that moves on a timeline of `interval` seconds: its next frame is the next tick of a
  // grid shared by every part of that rate, so parts of one rate repaint together and a repaint
  // of one part never pushes another's frame back.
  static FrameRequest every(const QRectF& area, double interval, double now);
  bool operator==(const FrameRequest&) const = default;
};

// The island's one animation clock. A view asks for nothing while it is not drawn: after each
// paint it hands the clock every frame its visible moving parts want (frame(); an icon's pulse,
// dots, a running time whose text changes, a transition), and the clock wakes once, at the
// soonest, to repaint only the areas that are due. A hidden or never-painted view is never
// painted again, so its requests are not renewed and the clock stops by itself. Main thread only;
// the loop must outlive the clock.
class AnimationClock {
 public:
  // Wake-ups within this much of a request serve it too, so timers that fire a little early or
  // parts of nearly equal due times cost one repaint.
  static constexpr double slack = 0.004;

  AnimationClock(MainLoop& loop, std::function<void(const QRectF&)> repaint);

  // Replaces every pending request with these; the soonest one sets the next wake-up.
  void frame(std::vector<FrameRequest> requests);
  // Nothing more: a view that goes out of sight.
  void stop();

  // When it next wakes, if at all.
  std::optional<double> nextWake() const;
  const std::vector<FrameRequest>& requests() const { return requests_; }
  // How many wake-ups asked for a repaint, and how many areas they covered: for the tests and
  // the benchmark's frame counter.
  int wakes() const { return wakes_; }

 private:
  void wake();

  MainLoop& loop_;
  std::function<void(const QRectF&)> repaint_;
  std::vector<FrameRequest> requests_;
  std::optional<double> wakeAt_;
  Cancellable timer_;
  int wakes_ = 0;
};

}  // namespace tobrisk
