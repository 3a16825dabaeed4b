#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include "island/views/IslandButton.h"

namespace tobrisk {
namespace {

QImage render(const IslandButton& button, const QRectF& frame) {
  QImage image(static_cast<int>(frame.right()) + 4, static_cast<int>(frame.bottom()) + 4,
               QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  QPainter painter(&image);
  button.paint(painter, frame);
  return image;
}

TEST(IslandButton, ProminentIsBlackSemiboldOnWhitePlainIsWhiteMediumOnTranslucent) {
  const IslandButton prominent{"Allow", true};
  const IslandButton plain{"Deny", false};
  EXPECT_EQ(prominent.fill(), QColor(Qt::white));
  EXPECT_EQ(prominent.textColor(), QColor(Qt::black));
  EXPECT_EQ(IslandButton::font(true).weight(), QFont::DemiBold);
  EXPECT_EQ(plain.textColor(), QColor(Qt::white));
  EXPECT_NEAR(plain.fill().alphaF(), 0.15, 0.01);
  EXPECT_EQ(IslandButton::font(false).weight(), QFont::Medium);
  EXPECT_EQ(IslandButton::font(false).pixelSize(), 12);

  // Drawn: the prominent capsule is white at its left end, the plain one a faint grey.
  const QRectF frame(10, 10, prominent.size().width(), prominent.size().height());
  const QColor white = render(prominent, frame).pixelColor(14, 20);
  EXPECT_GT(white.red(), 240);
  const QColor grey = render(plain, frame).pixelColor(14, 20);
  EXPECT_NEAR(grey.red(), 38, 6);
}

TEST(IslandButton, SizeIsTheTitleWithTenAndFourOfPadding) {
  const IslandButton button{"Always allow", false};
  const QFontMetricsF metrics(IslandButton::font(false));
  EXPECT_NEAR(button.size().width(), metrics.horizontalAdvance("Always allow") + 20, 1);
  EXPECT_NEAR(button.size().height(), metrics.height() + 8, 1);
}

TEST(IslandButton, OnlyAClickOnTheCapsuleOfAnEnabledButtonActs) {
  int pressed = 0;
  IslandButton button{"Next", true, true, {}, [&] { ++pressed; }};
  const QRectF frame(0, 0, 60, 22);
  EXPECT_FALSE(button.click({0.5, 0.5}, frame));  // the rounded corner is outside
  EXPECT_TRUE(button.click({30, 11}, frame));
  EXPECT_EQ(pressed, 1);
  button.enabled = false;
  EXPECT_TRUE(button.click({30, 11}, frame));  // taken, but nothing happens
  EXPECT_EQ(pressed, 1);
}

TEST(IslandButton, DisabledDrawsAtReducedOpacity) {
  IslandButton button{"Done", true};
  const QRectF frame(0, 0, 60, 22);
  const int bright = render(button, frame).pixelColor(12, 3).red();
  button.enabled = false;
  const int dim = render(button, frame).pixelColor(12, 3).red();
  EXPECT_NEAR(dim, bright * 0.45, 6);
}

TEST(IslandButton, TrailingRowEndsAtTheRightEdgeEightApart) {
  const std::vector<IslandButton> buttons{{"Terminal"}, {"Deny"}, {"Allow", true}};
  const QRectF row(0, 100, 400, 30);
  const std::vector<QRectF> rects = IslandButton::trailingRow(buttons, row);
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_DOUBLE_EQ(rects[2].right(), 400);
  EXPECT_DOUBLE_EQ(rects[2].left() - rects[1].right(), 8);
  EXPECT_DOUBLE_EQ(rects[1].left() - rects[0].right(), 8);
  for (const QRectF& rect : rects) EXPECT_DOUBLE_EQ(rect.center().y(), 115);
}

TEST(IslandButton, ToolTipsShowMarkupAsCharacters) {
  const QString tip = plainToolTip("<b>bold</b> & <a href=x>link</a>");
  EXPECT_TRUE(tip.contains("&lt;b&gt;bold&lt;/b&gt; &amp; &lt;a href=x&gt;"));
  EXPECT_FALSE(tip.contains("<b>"));
}

}  // namespace
}  // namespace tobrisk
