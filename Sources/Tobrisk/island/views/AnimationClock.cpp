#include "island/views/AnimationClock.h"

#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cmath>

namespace tobrisk {

bool reachesRedrawnPart(QPainter& painter, const QRectF& area) {
  QPaintEngine* engine = painter.paintEngine();
  if (engine == nullptr) return true;
  const QRegion redrawn = engine->systemClip();
  if (redrawn.isEmpty()) return true;
  // Antialiased edges reach a point beyond the area.
  return redrawn.intersects(painter.transform().mapRect(area.adjusted(-1, -1, 1, 1)).toAlignedRect());
}

FrameRequest FrameRequest::every(const QRectF& area, double interval, double now) {
  // The slack keeps a tick that is due right now from being asked for again.
  const double tick = (std::floor((now + AnimationClock::slack) / interval) + 1) * interval;
  return {area, tick};
}

AnimationClock::AnimationClock(MainLoop& loop, std::function<void(const QRectF&)> repaint)
    : loop_(loop), repaint_(std::move(repaint)) {}

void AnimationClock::frame(std::vector<FrameRequest> requests) {
  requests_ = std::move(requests);
  std::optional<double> soonest;
  for (const FrameRequest& request : requests_) {
    if (!soonest || request.at < *soonest) soonest = request.at;
  }
  if (soonest == wakeAt_ && timer_.pending()) return;
  timer_.cancel();
  wakeAt_ = soonest;
  if (!soonest) return;
  timer_ = loop_.after(*soonest - loop_.now(), [this] { wake(); });
}

void AnimationClock::stop() {
  timer_.cancel();
  wakeAt_.reset();
  requests_.clear();
}

std::optional<double> AnimationClock::nextWake() const {
  if (!timer_.pending()) return std::nullopt;
  return wakeAt_;
}

void AnimationClock::wake() {
  wakeAt_.reset();
  const double now = loop_.now();
  QRectF due;
  std::vector<FrameRequest> later;
  for (const FrameRequest& request : requests_) {
    if (request.at <= now + slack) {
      due = due.united(request.area);
    } else {
      later.push_back(request);
    }
  }
  // What was not due waits for the repaint to renew it; when no paint comes (the view went out
  // of sight) nothing is asked for again.
  requests_ = std::move(later);
  if (due.isEmpty()) {
    frame(std::move(requests_));
    return;
  }
  ++wakes_;
  repaint_(due);
}

}  // namespace tobrisk
