#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "island/views/GooArc.h"
#include "island/views/SettingsOrb.h"

namespace tobrisk {
namespace {

IslandMetrics::Orb geometry() {
  IslandMetrics::Orb orb;
  orb.wall = {400, 0};
  orb.realFlare = 6;
  orb.center = {418, 18};
  orb.zone = {398, 0, 41, 39};
  orb.drawing = {394, 0, 45, 39};
  return orb;
}

QImage render(const GooArc& arc) {
  QImage image(45, 39, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  arc.paint(painter, QRectF(0, 0, 45, 39));
  return image;
}

bool any(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > 0) return true;
  return false;
}

TEST(GooArc, NothingAtZeroGooInTheMiddleAPlainThinArcAtOne) {
  EXPECT_FALSE(any(render(GooArc{0, {6, 0}, 6})));
  const GooArc::Frame middle = GooArc{0.3, {6, 0}, 6}.frame();
  EXPECT_TRUE(middle.goo());
  EXPECT_NEAR(middle.halfSpan, 0.02, 1e-12);
  EXPECT_GT(middle.neck, 0.72);
  EXPECT_TRUE(any(render(GooArc{0.3, {6, 0}, 6})));
  const GooArc::Frame full = GooArc{1, {6, 0}, 6}.frame();
  EXPECT_FALSE(full.goo());
  EXPECT_NEAR(full.halfSpan, 0.5, 1e-12);
  EXPECT_NEAR(full.strokeWidth, 4, 1e-12);
  EXPECT_NEAR(full.pull, 1, 1e-12);
  EXPECT_NEAR((GooArc{0.5, {6, 0}, 6}.frame().pull), 0.8, 1e-12);
  // At full pull the arc's ends lie on the outer curve: (wall.x + 7, wall.y + 18) at t = 0.
  const QPointF start = GooArc{1, {6, 0}, 6}.arcPoint(0, 1);
  EXPECT_NEAR(start.x(), 13, 1e-9);
  EXPECT_NEAR(start.y(), 18, 1e-9);
}

TEST(SettingsOrb, HoveringTheBodyStretchesTheArcButTheButtonWaitsForTheReveal) {
  SettingsOrb::State state;
  state.follow(false, false, false, 0);
  EXPECT_FALSE(state.arcPresent());
  state.follow(true, false, false, 1);
  EXPECT_TRUE(state.arcPresent());
  EXPECT_TRUE(state.animating(1.1));
  const SettingsOrb orb{geometry(), &state, 1.1};
  const QRectF drawing(394, 0, 45, 39);
  EXPECT_FALSE(orb.hit(QPointF(418, 18), drawing));
  state.follow(true, true, false, 2);
  EXPECT_TRUE((SettingsOrb{geometry(), &state, 2}.hit(QPointF(418, 18), drawing)));
  EXPECT_FALSE((SettingsOrb{geometry(), &state, 2}.hit(QPointF(396, 36), drawing)));
  // Everything settles and stops.
  EXPECT_FALSE(state.animating(10));
}

TEST(SettingsOrb, LeavingStartsTheLingerAndClicksAddWholeTurns) {
  SettingsOrb::State state;
  state.follow(false, false, false, 0);
  EXPECT_FALSE(state.follow(true, true, false, 1));
  EXPECT_TRUE(state.follow(false, false, false, 2));  // the caller clears arcLive 0.9 s later
  EXPECT_TRUE(state.arcPresent());
  state.turnGear(3);
  state.turnGear(3.1);
  state.turnGear(3.2);
  EXPECT_EQ(state.spin, 1080);
  EXPECT_EQ(state.turn.value(20), 1080);
}

TEST(SettingsOrb, ReduceMotionShortensTheRevealAndDropsTheHotAnimation) {
  SettingsOrb::State state;
  state.reduceMotion = true;
  state.follow(false, false, false, 0);
  state.follow(true, true, true, 1);
  EXPECT_EQ(state.heat.value(1), 1);  // no animation
  EXPECT_LT(state.reveal.value(1.05), 1);
  EXPECT_EQ(state.reveal.value(1.16), 1);  // ease-in-out of 0.15 s
  state.turnGear(2);
  EXPECT_EQ(state.turn.value(2), 360);
}

}  // namespace
}  // namespace tobrisk
