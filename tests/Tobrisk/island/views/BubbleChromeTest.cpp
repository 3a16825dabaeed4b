#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "island/views/BubbleChrome.h"
#include "island/views/GooLayer.h"

namespace tobrisk {
namespace {

QImage render(const BubbleChrome& chrome) {
  QImage image(static_cast<int>(chrome.size.width()),
               static_cast<int>(chrome.size.height() + BubbleChrome::bodyTop),
               QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  chrome.paint(painter, QPointF(0, 0));
  return image;
}

int alphaAt(const QImage& image, double x, double y) {
  return qAlpha(image.pixel(static_cast<int>(x), static_cast<int>(y)));
}

TEST(BubbleChrome, SettledBubbleIsTheFullCapsuleWithTailRimAndShadowWithoutGoo) {
  const BubbleChrome chrome{1, QSizeF(150, 28), 75.0, 40, 110};
  const BubbleChrome::Frame f = chrome.frame();
  EXPECT_EQ(f.body, QRectF(0, 16, 150, 28));
  EXPECT_FALSE(f.goo());
  EXPECT_FALSE(f.tail.isEmpty());
  EXPECT_DOUBLE_EQ(f.rim, 1);
  EXPECT_DOUBLE_EQ(f.shadow, 0.5);
  // The tail stands 8 high on the body's top edge, centred on the aim.
  EXPECT_NEAR(f.tail.boundingRect().top(), 8, 1e-9);
  EXPECT_NEAR(f.tail.boundingRect().center().x(), 75, 1e-9);

  const QImage image = render(chrome);
  EXPECT_EQ(alphaAt(image, 75, 30), 255);  // the body
  EXPECT_GT(alphaAt(image, 75, 12), 200);  // the tail
  EXPECT_EQ(alphaAt(image, 5, 10), 0);     // beside the tail
}

TEST(BubbleChrome, WithoutAnAimThereIsNoTailAndThePillStartsCentred) {
  const BubbleChrome settled{1, QSizeF(150, 28), std::nullopt, 0, 0};
  EXPECT_TRUE(settled.frame().tail.isEmpty());
  const BubbleChrome start{0.3, QSizeF(150, 28), std::nullopt, 0, 0};
  EXPECT_NEAR(start.frame().body.center().x(), 75, 1e-9);
}

TEST(BubbleChrome, AtZeroThePillHidesAboveTheBubbleWithoutRimOrShadow) {
  const BubbleChrome chrome{0, QSizeF(150, 28), 75.0, 40, 110};
  const BubbleChrome::Frame f = chrome.frame();
  EXPECT_DOUBLE_EQ(f.blur, 0);
  EXPECT_FALSE(f.goo());
  EXPECT_DOUBLE_EQ(f.body.bottom(), BubbleChrome::islandEdge);
  EXPECT_DOUBLE_EQ(f.body.width(), std::min(150.0, 1.15 * 28));
  EXPECT_DOUBLE_EQ(f.rim, 0);
  EXPECT_DOUBLE_EQ(f.shadow, 0);
  // Nothing shows in the bubble's own area.
  const QImage image = render(chrome);
  for (int y = 16; y < image.height(); ++y) EXPECT_EQ(alphaAt(image, 75, y), 0) << y;
}

TEST(BubbleChrome, InTheGooPhaseTheBodyHangsFromTheIslandOnANeck) {
  const BubbleChrome chrome{0.5, QSizeF(150, 28), 75.0, 40, 110};
  const BubbleChrome::Frame f = chrome.frame();
  ASSERT_TRUE(f.goo());
  EXPECT_FALSE(f.neck.isEmpty());
  EXPECT_EQ(f.islandEdgeRect, QRectF(40, 0, 70, 6));
  // Between the island's edge and the body the neck is filled: one blob, no gap.
  const QImage image = render(chrome);
  const double bodyTop = f.body.top();
  ASSERT_GT(bodyTop, 7);
  for (double y = 7; y < bodyTop; y += 1) EXPECT_GT(alphaAt(image, 75, y), 128) << y;
}

TEST(BubbleChrome, TailKeepsClearOfTheEdgesAndValuesAreClamped) {
  struct Case {
    double aim, width, expected;
  };
  // H = 28: the tail's centre stays at least 14 + 13 from each side.
  const Case cases[] = {{0, 150, 27}, {150, 150, 123}, {80, 150, 80}, {10, 40, 27}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    const BubbleChrome chrome{1, QSizeF(c.width, 28), c.aim, 0, 0};
    EXPECT_NEAR(chrome.frame().tail.boundingRect().center().x(), c.expected, 1e-9);
  }
  EXPECT_EQ((BubbleChrome{-2, QSizeF(150, 28), 75.0, 0, 0}.frame().body),
            (BubbleChrome{0, QSizeF(150, 28), 75.0, 0, 0}.frame().body));
  EXPECT_EQ((BubbleChrome{7, QSizeF(150, 28), 75.0, 0, 0}.frame().body), QRectF(0, 16, 150, 28));
  // Narrower than 1.15·H the width never changes.
  EXPECT_DOUBLE_EQ((BubbleChrome{0.2, QSizeF(30, 28), 15.0, 0, 0}.frame().body.width()), 30);
}

TEST(GooLayer, BlurAndThresholdJoinCloseShapesAndDropFaintOnes) {
  QImage image(60, 20, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.fillRect(QRectF(5, 5, 20, 10), Qt::black);
    painter.fillRect(QRectF(27, 5, 20, 10), Qt::black);  // 2 px apart
    painter.fillRect(QRectF(55, 9, 1, 1), Qt::black);    // a speck
  }
  GooLayer::blurAlpha(image, 2);
  GooLayer::threshold(image, 0.5, Qt::black);
  EXPECT_EQ(qAlpha(image.pixel(26, 10)), 255);  // the gap melted shut
  EXPECT_EQ(qAlpha(image.pixel(55, 9)), 0);     // the speck is gone
  EXPECT_EQ(qAlpha(image.pixel(15, 1)), 0);     // outside stays clear
}

}  // namespace
}  // namespace tobrisk
