#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "island/NotchShape.h"

namespace tobrisk {
namespace {

std::vector<QPointF> points(const QPainterPath& path) {
  std::vector<QPointF> list;
  for (int i = 0; i < path.elementCount(); ++i) list.emplace_back(path.elementAt(i));
  return list;
}

TEST(NotchShape, RadiiAreLimitedByTheRectangle) {
  struct Case {
    double top, bottom;
    QRectF rect;
    NotchShape::Radii radii;
  };
  const Case cases[] = {
      {6, 14, {0, 0, 369, 32}, {6, 14}},    {40, 40, {0, 0, 60, 20}, {20, 0}},
      {-3, -5, {0, 0, 100, 40}, {0, 0}},    {10, 100, {0, 0, 100, 50}, {10, 40}},
      {10, 100, {0, 0, 60, 200}, {10, 20}}, {6, 14, {0, 0, 0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.top << "/" << c.bottom << " in " << c.rect.width() << "x" << c.rect.height());
    EXPECT_EQ((NotchShape{c.top, c.bottom}.effectiveRadii(c.rect)), c.radii);
  }
}

TEST(NotchShape, OutlineIsFullWidthOnTopAndNarrowerBelowTheEars) {
  const QRectF rect(135.5, 0, 369, 32);
  const QPainterPath path = NotchShape{6, 14}.path(rect);
  EXPECT_EQ(path.boundingRect(), rect);
  // The bottom edge runs straight from 14 past the ear to 14 before the other one.
  const std::vector<QPointF> p = points(path);
  bool bottomEdge = false;
  for (std::size_t i = 1; i < p.size(); ++i)
    if (p[i - 1] == QPointF(135.5 + 20, 32) && p[i] == QPointF(135.5 + 349, 32)) bottomEdge = true;
  EXPECT_TRUE(bottomEdge);
  EXPECT_TRUE(path.contains(QPointF(320, 16)));
  EXPECT_TRUE(path.contains(QPointF(135.5 + 7, 16)));
  EXPECT_FALSE(path.contains(QPointF(135.5 + 3, 20)));    // under the left ear
  EXPECT_FALSE(path.contains(QPointF(135.5 + 365, 20)));  // under the right ear
  EXPECT_FALSE(path.contains(QPointF(135.5 + 8, 31)));    // cut by the bottom-left corner
}

TEST(NotchShape, NegativeRadiiDrawThePlainRectangle) {
  const QRectF rect(10, 5, 100, 40);
  for (const QPointF& point : points(NotchShape{-1, -1}.path(rect))) {
    SCOPED_TRACE(testing::Message() << point.x() << "," << point.y());
    EXPECT_TRUE((point.x() == rect.left() || point.x() == rect.right()) &&
                (point.y() == rect.top() || point.y() == rect.bottom()));
  }
  EXPECT_TRUE((NotchShape{-1, -1}.path(rect).contains(QPointF(10.5, 44.5))));
}

TEST(NotchShape, AnimatedRadiusPassesThroughEveryValueBetween) {
  const NotchShape from{6, 14}, to{18, 10};
  double previous = 6;
  for (int step = 1; step <= 20; ++step) {
    const NotchShape mid = from.interpolated(to, step / 20.0);
    EXPECT_GT(mid.topRadius, previous);
    EXPECT_LE(mid.topRadius, 18);
    previous = mid.topRadius;
  }
  EXPECT_EQ(from.interpolated(to, 0.5), (NotchShape{12, 12}));
  EXPECT_EQ(from.interpolated(to, 0), from);
  EXPECT_EQ(from.interpolated(to, 1), to);
}

TEST(GrowFromTop, HiddenEndIsSmallTransparentAndHangsFromTheTopCentre) {
  const QRectF view(50, 30, 200, 100);
  const GrowFromTop hidden(true);
  const QRectF drawn = hidden.transform(view).mapRect(view);
  EXPECT_DOUBLE_EQ(drawn.width(), 120);
  EXPECT_DOUBLE_EQ(drawn.height(), 20);
  EXPECT_DOUBLE_EQ(drawn.center().x(), 150);
  EXPECT_DOUBLE_EQ(drawn.top(), 30);
  EXPECT_EQ(hidden.opacity(), 0);
  EXPECT_TRUE(hidden.active());

  const GrowFromTop shown(false);
  EXPECT_EQ(shown.transform(view).mapRect(view), view);
  EXPECT_EQ(shown.opacity(), 1);

  const GrowFromTop half = GrowFromTop::at(0.5);
  EXPECT_DOUBLE_EQ(half.scaleX(), 0.8);
  EXPECT_DOUBLE_EQ(half.scaleY(), 0.6);
  EXPECT_DOUBLE_EQ(half.opacity(), 0.5);
  for (double outside : {-1.0, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_TRUE(GrowFromTop::at(outside).active());
  EXPECT_EQ(GrowFromTop::at(2).opacity(), 1);
}

}  // namespace
}  // namespace tobrisk
