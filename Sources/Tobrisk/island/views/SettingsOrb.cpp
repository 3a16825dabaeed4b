#include "island/views/SettingsOrb.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "island/views/GooArc.h"
#include "island/views/IslandText.h"

namespace tobrisk {

double Tween::value(double now) const {
  if (instant) return to;
  const double t = now - start;
  if (t >= animation.settlingDuration()) return to;
  return from + (to - from) * animation.value(t);
}

bool Tween::settled(double now) const {
  return instant || now - start >= animation.settlingDuration();
}

void Tween::retarget(double target, double now, const Animation* with) {
  if (!with) {
    from = to = target;
    instant = true;
    return;
  }
  const double current = value(now);
  if (instant ? current == target : to == target) return;
  from = current;
  to = target;
  start = now;
  animation = *with;
  instant = false;
}

bool SettingsOrb::State::follow(bool nowLinked, bool nowRevealed, bool nowHot, double now) {
  const Animation* hover = reduceMotion ? nullptr : &NotchMotion::orbHover;
  const Animation* revealMotion = reduceMotion ? &NotchMotion::reducedOrb : &NotchMotion::orbHover;
  if (!started) {
    // The first appearance shows the state as it stands.
    started = true;
    linked = nowLinked;
    revealed = nowRevealed;
    hot = nowHot;
    arcLive = false;
    separation.retarget(linked ? 1 : 0, now, nullptr);
    reveal.retarget(revealed ? 1 : 0, now, nullptr);
    heat.retarget(hot ? 1 : 0, now, nullptr);
    arcOpacity.retarget(revealed ? 0 : 1, now, nullptr);
    press.retarget(1, now, nullptr);
    turn.retarget(spin, now, nullptr);
    return false;
  }
  bool linger = false;
  if (nowLinked != linked) {
    linked = nowLinked;
    const Animation* divide = reduceMotion
                                  ? &NotchMotion::reducedOrb
                                  : (linked ? &NotchMotion::orbDivide : &NotchMotion::orbMerge);
    separation.retarget(linked ? 1 : 0, now, divide);
    if (linked) {
      arcLive = true;
    } else {
      linger = true;
    }
  }
  if (nowRevealed != revealed) {
    revealed = nowRevealed;
    reveal.retarget(revealed ? 1 : 0, now, revealMotion);
    arcOpacity.retarget(revealed ? 0 : 1, now, hover);
  }
  if (nowHot != hot) {
    hot = nowHot;
    heat.retarget(hot ? 1 : 0, now, hover);
  }
  return linger;
}

void SettingsOrb::State::setPressed(bool down, double now) {
  static constexpr Animation pressSpring = Animation::spring(0.22, 0.7);
  pressed = down;
  press.retarget(down ? pressedScale : 1, now, &pressSpring);
}

void SettingsOrb::State::turnGear(double now) {
  spin += 360;
  turn.retarget(spin, now, reduceMotion ? nullptr : &NotchMotion::gearTurn);
}

bool SettingsOrb::State::animating(double now) const {
  for (const Tween* tween : {&separation, &reveal, &heat, &turn, &press, &arcOpacity}) {
    if (!tween->settled(now)) return true;
  }
  return false;
}

QPointF SettingsOrb::wall() const {
  return {orb.wall.x - orb.drawing.x, orb.wall.y - orb.drawing.y};
}

QPointF SettingsOrb::centre() const {
  return {orb.center.x - orb.drawing.x, orb.center.y - orb.drawing.y};
}

QRectF SettingsOrb::buttonRect(const QRectF& drawing) const {
  const QPointF c = drawing.topLeft() + centre();
  return {c.x() - diameter / 2, c.y() - diameter / 2, diameter, diameter};
}

bool SettingsOrb::hit(const QPointF& point, const QRectF& drawing) const {
  if (!enabled()) return false;
  const QRectF button = buttonRect(drawing);
  const QPointF d = point - button.center();
  return std::hypot(d.x(), d.y()) <= diameter / 2 + 2;
}

QPainterPath gearPath(const QRectF& square) {
  // Eight teeth round a ring with a hole: the filled gear.
  const QPointF c = square.center();
  const double outer = std::min(square.width(), square.height()) / 2;
  const double inner = outer * 0.74;
  const int teeth = 8;
  QPainterPath gear;
  gear.setFillRule(Qt::OddEvenFill);
  for (int i = 0; i < teeth * 4; ++i) {
    const double angle = 2 * std::numbers::pi * (i - 0.5) / (teeth * 4);
    const bool tooth = (i % 4) == 1 || (i % 4) == 2;
    const double r = tooth ? outer : inner;
    const QPointF point = c + QPointF(std::cos(angle) * r, std::sin(angle) * r);
    if (i == 0) {
      gear.moveTo(point);
    } else {
      gear.lineTo(point);
    }
  }
  gear.closeSubpath();
  gear.addEllipse(c, outer * 0.34, outer * 0.34);
  return gear;
}

void SettingsOrb::paint(QPainter& painter, const QRectF& drawing) const {
  if (!state) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  if (state->arcPresent() || !state->separation.settled(now)) {
    const double opacity = std::clamp(state->arcOpacity.value(now), 0.0, 1.0);
    if (opacity > 0) {
      painter.save();
      painter.setOpacity(painter.opacity() * opacity);
      GooArc{state->separation.value(now), wall(), orb.realFlare}.paint(painter, drawing);
      painter.restore();
    }
  }
  const double r = state->reveal.value(now);
  const double h = std::clamp(state->heat.value(now), 0.0, 1.0);
  const double opacity = std::clamp(r, 0.0, 1.0);
  if (opacity > 0.001) {
    const QRectF button = buttonRect(drawing);
    const double scale = (0.6 + r * (0.4 + 0.06 * h)) * state->press.value(now);
    painter.save();
    painter.translate(button.center());
    painter.scale(scale, scale);
    painter.setOpacity(painter.opacity() * opacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(QPointF(0, 0), diameter / 2, diameter / 2);
    const double gearScale = 0.5 + 0.5 * r;
    painter.rotate(state->turn.value(now) - 60 * (1 - r));
    painter.scale(gearScale, gearScale);
    painter.fillPath(gearPath(QRectF(-gearSize / 2, -gearSize / 2, gearSize, gearSize)),
                     IslandText::white(0.78 + 0.22 * h));
    painter.restore();
  }
  painter.restore();
}

}  // namespace tobrisk
