#include <gtest/gtest.h>

#include <cmath>

#include "island/NotchMotion.h"

namespace tobrisk {
namespace {

TEST(NotchMotion, TableHoldsTheIslandsCurves) {
  struct Case {
    const char* name;
    Animation animation, expected;
  };
  using A = Animation;
  const Case cases[] = {
      {"unfold", NotchMotion::unfold, A::spring(0.62, 0.72)},
      {"contents", NotchMotion::contents, A::spring(0.48, 0.8)},
      {"crossfade", NotchMotion::crossfade, A::timingCurve(0.42, 0, 0.58, 1, 0.16)},
      {"orbHover", NotchMotion::orbHover, A::spring(0.36, 0.7)},
      {"orbDivide", NotchMotion::orbDivide, A::timingCurve(0.35, 0, 0.25, 1, 0.55)},
      {"orbMerge", NotchMotion::orbMerge, A::timingCurve(0.4, 0, 0.6, 1, 0.32)},
      {"gearTurn", NotchMotion::gearTurn, A::spring(0.5, 0.7)},
      {"bubbleDivide", NotchMotion::bubbleDivide, A::timingCurve(0.3, 0, 0.2, 1, 0.7)},
      {"reducedLayout", NotchMotion::reducedLayout, A::timingCurve(0.42, 0, 0.58, 1, 0.18)},
      {"reducedOrb", NotchMotion::reducedOrb, A::timingCurve(0.42, 0, 0.58, 1, 0.15)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.animation, c.expected);
    EXPECT_EQ(c.animation.blendDuration, 0);
    EXPECT_EQ(c.animation.value(0), 0);
    EXPECT_NEAR(c.animation.value(c.animation.settlingDuration()), 1, 1e-3);
    EXPECT_NEAR(c.animation.value(c.animation.settlingDuration() * 3), 1, 1e-3);
  }
}

TEST(NotchMotion, TimingCurveFollowsItsBezier) {
  for (const Animation& a : {NotchMotion::orbDivide, NotchMotion::orbMerge,
                             NotchMotion::bubbleDivide, NotchMotion::crossfade}) {
    double previous = 0;
    for (double s = 0.05; s < 1; s += 0.05) {
      // A point on the curve from its own parameter: the value at its x must be its y.
      const double r = 1 - s;
      const double x = 3 * r * r * s * a.x1 + 3 * r * s * s * a.x2 + s * s * s;
      const double y = 3 * r * r * s * a.y1 + 3 * r * s * s * a.y2 + s * s * s;
      SCOPED_TRACE(testing::Message() << a.duration << " at " << s);
      EXPECT_NEAR(a.value(x * a.duration), y, 1e-5);
      EXPECT_GE(a.value(x * a.duration), previous);
      previous = a.value(x * a.duration);
    }
    EXPECT_EQ(a.value(a.duration), 1);
  }
  EXPECT_NEAR(NotchMotion::crossfade.value(0.08), 0.5, 1e-6);  // ease-in-out is symmetric
}

TEST(NotchMotion, SpringsOvershootOnceAndSettle) {
  for (const Animation& a :
       {NotchMotion::unfold, NotchMotion::contents, NotchMotion::orbHover, NotchMotion::gearTurn}) {
    SCOPED_TRACE(testing::Message() << a.response << "/" << a.dampingFraction);
    double peak = 0;
    for (double t = 0; t < a.settlingDuration(); t += 0.001) peak = std::max(peak, a.value(t));
    // The overshoot of a damped spring: exp(-pi zeta / sqrt(1 - zeta^2)).
    const double zeta = a.dampingFraction;
    EXPECT_NEAR(peak - 1, std::exp(-M_PI * zeta / std::sqrt(1 - zeta * zeta)), 1e-4);
    // It reaches its first peak half an undamped-corrected period in.
    const double peakTime = a.response / (2 * std::sqrt(1 - zeta * zeta));
    EXPECT_NEAR(a.value(peakTime), peak, 1e-5);
  }
  const Animation critical = Animation::spring(0.5, 1);
  for (double t = 0; t < 2; t += 0.01) EXPECT_LE(critical.value(t), 1);
  EXPECT_NEAR(critical.value(critical.settlingDuration()), 1, 1e-3);
  EXPECT_LT(Animation::spring(0.5, 2).value(0.3), critical.value(0.3));  // overdamped is slower
}

}  // namespace
}  // namespace tobrisk
