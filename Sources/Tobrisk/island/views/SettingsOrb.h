#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include "island/IslandMetrics.h"
#include "island/NotchMotion.h"

class QPainter;

namespace tobrisk {

// A number moving from one value to another along one of the island's animations.
struct Tween {
  double from = 0, to = 0;
  double start = -1e9;
  Animation animation;
  bool instant = true;

  double value(double now) const;
  bool settled(double now) const;
  // Moves on from where it is now to `target`; without an animation it jumps.
  void retarget(double target, double now, const Animation* with);
};

// The small black round button with a white gear just outside the body's upper-right corner,
// and the goo arc that stretches out of the corner towards it while the pointer is over the body
// or the orb. The view's own state (the gear's turns, the arc's linger, the animations) lives in
// State, which the root view keeps and feeds with the model's flags; SettingsOrb draws one frame.
struct SettingsOrb {
  static constexpr double diameter = 30;
  static constexpr double gearSize = 15;
  static constexpr double arcLinger = 0.9;
  static constexpr double pressedScale = 0.84;

  struct State {
    bool linked = false;    // the body or the orb is hovered
    bool revealed = false;  // the orb is shown and clickable
    bool hot = false;       // the pointer is near the orb's centre
    bool pressed = false;
    bool arcLive = false;  // keeps the arc drawn for a while after the pointer left
    bool reduceMotion = false;
    double spin = 0;  // the gear's accumulated turn, degrees
    Tween separation, reveal, heat, turn, press, arcOpacity;
    bool started = false;

    // Takes the model's flags at `now`. Returns true when the arc's linger should start (linked
    // turned off); the caller clears arcLive 0.9 s later unless linked turns on again first.
    bool follow(bool linked, bool revealed, bool hot, double now);
    void setPressed(bool down, double now);
    // The click: one more turn of the gear.
    void turnGear(double now);
    bool animating(double now) const;
    // Whether the arc is drawn at all.
    bool arcPresent() const { return linked || arcLive; }
  };

  IslandMetrics::Orb orb{};
  const State* state = nullptr;
  double now = 0;

  // Inside the drawing rectangle: the wall and the orb's centre.
  QPointF wall() const;
  QPointF centre() const;
  // The button's circle in panel coordinates, as drawn at rest.
  QRectF buttonRect(const QRectF& drawing) const;
  bool enabled() const { return state && state->revealed; }
  void paint(QPainter& painter, const QRectF& drawing) const;
  // Whether the point is on the (enabled) button.
  bool hit(const QPointF& point, const QRectF& drawing) const;
};

// The gear symbol, filled, in the square.
QPainterPath gearPath(const QRectF& square);

}  // namespace tobrisk
