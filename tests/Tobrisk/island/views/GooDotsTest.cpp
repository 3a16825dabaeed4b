#include <gtest/gtest.h>

#include <QImage>
#include <QPolygonF>

#include "island/views/GooDots.h"

namespace tobrisk {
namespace {

TEST(GooDotsShape, DotsBobOutOfStepAtTimeZero) {
  // y grows downwards: the middle dot sits below the centre line, the right one above it.
  const QPainterPath path = GooDotsShape{0}.path(QRectF(0, 0, 200, 100));
  const QList<QPolygonF> dots = path.toSubpathPolygons();
  ASSERT_EQ(dots.size(), 3);
  struct Expected {
    double x, y, r;
  };
  const Expected expected[] = {{66, 50, 12.5}, {100, 66.86, 10.27}, {134, 45.66, 13.08}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const QRectF bounds = dots[i].boundingRect();
    EXPECT_NEAR(bounds.center().x(), expected[i].x, 0.05);
    EXPECT_NEAR(bounds.center().y(), expected[i].y, 0.05);
    EXPECT_NEAR(bounds.width() / 2, expected[i].r, 0.05);
    EXPECT_NEAR(bounds.height() / 2, expected[i].r, 0.05);
  }
}

TEST(GooDots, StillDotsKeepTheirPhaseAndMovingOnesRunOnTheTimeline) {
  const GooDots still{Qt::white, 12, 1.5};
  const GooDots moving{Qt::white, 12, std::nullopt};
  EXPECT_EQ(still.shapeTime(100), 1.5);
  EXPECT_EQ(still.redrawInterval(), std::nullopt);
  EXPECT_DOUBLE_EQ(moving.shapeTime(10), 52);
  EXPECT_DOUBLE_EQ(*moving.redrawInterval(), 1.0 / 12);

  QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    GooDots{Qt::red, 24, 0.0}.paint(painter, QPointF(0, 0), 0);
  }
  // The left dot of time zero sits on the centre line at a quarter of the width.
  EXPECT_EQ(image.pixelColor(3, 12), QColor(Qt::red));
  EXPECT_EQ(image.pixelColor(12, 6).alpha(), 0);
}

}  // namespace
}  // namespace tobrisk
