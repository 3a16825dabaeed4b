#include <gtest/gtest.h>

#include <algorithm>

#include "settings/views/SectionMotion.h"

namespace tobrisk {
namespace {

// Two sidebar rows, the second four rows further down.
const QRectF agentsRow(10, 98, 196, 32);
const QRectF alertsRow(10, 234, 196, 32);
constexpr double start = 100;

TEST(SectionMotion, PillSlidesOnTheSpringWhileThePaneCrossFades) {
  SectionMotion motion;
  motion.change(agentsRow, alertsRow, start, true);

  EXPECT_TRUE(motion.moving(start));
  EXPECT_EQ(motion.pill(start), agentsRow);
  EXPECT_DOUBLE_EQ(motion.outgoingOpacity(start), 1);
  EXPECT_DOUBLE_EQ(motion.incomingOpacity(start), 0);

  // On the way the pill keeps its size and only moves down; the pane's two contents always add
  // up to the whole.
  double lastTop = agentsRow.top(), lastIncoming = 0;
  for (double t : {0.02, 0.05, 0.1, 0.15, 0.2}) {
    SCOPED_TRACE(t);
    const QRectF pill = motion.pill(start + t);
    EXPECT_GT(pill.top(), lastTop);
    EXPECT_LT(pill.top(), alertsRow.top());
    EXPECT_DOUBLE_EQ(pill.left(), agentsRow.left());
    EXPECT_NEAR(pill.height(), agentsRow.height(), 1e-9);
    EXPECT_GT(motion.incomingOpacity(start + t), lastIncoming);
    EXPECT_NEAR(motion.incomingOpacity(start + t) + motion.outgoingOpacity(start + t), 1, 1e-12);
    lastTop = pill.top();
    lastIncoming = motion.incomingOpacity(start + t);
  }

  // The spring is a quick one: most of the way within its response, settled within half a
  // second, overshooting by less than a fiftieth of the way.
  EXPECT_GT(motion.progress(start + 0.34), 0.95);
  double farthest = 0;
  for (double t = 0; t < 1; t += 0.005) farthest = std::max(farthest, motion.pill(start + t).top());
  EXPECT_GT(farthest, alertsRow.top());
  EXPECT_LT(farthest, alertsRow.top() + (alertsRow.top() - agentsRow.top()) / 50);
  EXPECT_FALSE(motion.moving(start + 0.5));
  EXPECT_EQ(motion.pill(start + 0.5), alertsRow);
  EXPECT_DOUBLE_EQ(motion.outgoingOpacity(start + 0.5), 0);
  EXPECT_DOUBLE_EQ(motion.incomingOpacity(start + 0.5), 1);
}

TEST(SectionMotion, ChangeWithoutAnimationOrWithoutAPlaceToLeaveIsImmediate) {
  struct Case {
    const char* name;
    QRectF from;
    bool animated;
  };
  const Case cases[] = {
      {"reduced motion or a requested section", agentsRow, false},
      {"a pill not placed yet", QRectF(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SectionMotion motion;
    motion.change(c.from, alertsRow, start, c.animated);
    EXPECT_FALSE(motion.moving(start));
    EXPECT_EQ(motion.pill(start), alertsRow);
    EXPECT_DOUBLE_EQ(motion.progress(start), 1);
    EXPECT_DOUBLE_EQ(motion.outgoingOpacity(start), 0);
    EXPECT_DOUBLE_EQ(motion.incomingOpacity(start), 1);
  }
}

TEST(SectionMotion, ASecondClickMidwayLeavesFromWhereThePillIs) {
  SectionMotion motion;
  motion.change(agentsRow, alertsRow, start, true);
  const QRectF midway = motion.pill(start + 0.06);
  const QRectF buildRow(10, 132, 196, 32);
  motion.change(midway, buildRow, start + 0.06, true);
  // No jump: the new slide starts where the first one was, and the fade starts again.
  EXPECT_EQ(motion.pill(start + 0.06), midway);
  EXPECT_DOUBLE_EQ(motion.outgoingOpacity(start + 0.06), 1);
  EXPECT_EQ(motion.pill(start + 1), buildRow);
}

}  // namespace
}  // namespace tobrisk
