#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ScopedLanguage.h"
#include "TestSupport.h"
#include "app/L10n.h"
#include "app/Preferences.h"
#include "island/views/OverflowChip.h"

namespace tobrisk {
namespace {

using test::ScopedLanguage;

// The chip's own rect with room around it for the shadow.
const QRectF chipFrame(8, 8, OverflowChip::width, OverflowChip::height);

QImage render(const OverflowChip& chip) {
  QImage image(60, 44, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  chip.paint(painter, chipFrame);
  return image;
}

QRect brightBox(const QImage& image) {
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qRed(image.pixel(x, y)) > 128) box |= QRect(x, y, 1, 1);
  return box;
}

TEST(OverflowChip, CountsTheHiddenItemsOrOffersToCloseTheList) {
  ScopedLanguage english(AppLanguage::en);
  struct Case {
    int count;
    bool open;
    const char* label;
    const char* spoken;
  };
  const Case cases[] = {
      {12, false, "+12", "12 more sessions"},
      {12, true, "\u00D7", "Hide more sessions"},
      {0, true, "\u00D7", "Hide more sessions"},
      {4, false, "+4", "4 more sessions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const OverflowChip chip{c.count, c.open, {}};
    EXPECT_EQ(chip.label(), c.label);
    EXPECT_EQ(chip.labelText().pixels(), c.label);  // always in pixel glyphs
    EXPECT_EQ(chip.labelText().cell, 1.5);
    EXPECT_EQ(chip.accessibleLabel(), c.spoken);
  }
  ScopedLanguage chinese(AppLanguage::zh);
  EXPECT_EQ((OverflowChip{12, false, {}}).accessibleLabel(), "另有 12 个会话");
}

TEST(OverflowChip, DrawsItsPixelLabelOnAShadowedBlackCapsule) {
  const QImage image = render(OverflowChip{12, false, {}});
  // "+12" is 17 cells of 1.5 wide and 7 high, centred on the chip at (30, 22).
  EXPECT_EQ(brightBox(image), QRect(17, 17, 26, 10));
  EXPECT_EQ(image.pixel(12, 22), QColor(Qt::black).rgba());  // the capsule, left of the label
  EXPECT_GT(qAlpha(image.pixel(30, 37)), 0);                 // shadow just under the capsule
  EXPECT_EQ(qRed(image.pixel(30, 37)), 0);
  EXPECT_EQ(qAlpha(image.pixel(30, 42)), 0);  // beyond its radius
  EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);

  // Open, the label is the multiplication sign: 5 cells of 1.5 wide, its top and bottom rows dark.
  EXPECT_EQ(brightBox(render(OverflowChip{12, true, {}})), QRect(26, 18, 8, 8));
}

TEST(OverflowChip, OnlyAClickOnTheCapsuleCallsItsAction) {
  int calls = 0;
  const OverflowChip chip{3, false, [&calls] { ++calls; }};
  struct Case {
    QPointF point;
    bool hit;
  };
  const Case cases[] = {
      {chipFrame.center(), true},
      {chipFrame.topLeft() + QPointF(14, 1), true},
      {chipFrame.topLeft() + QPointF(1, 1), false},  // the rounded corner
      {chipFrame.bottomRight() + QPointF(2, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point.x());
    const int before = calls;
    EXPECT_EQ(chip.click(c.point, chipFrame), c.hit);
    EXPECT_EQ(calls - before, c.hit ? 1 : 0);
  }
  EXPECT_TRUE((OverflowChip{3, false, {}}).click(chipFrame.center(), chipFrame));  // no action
}

}  // namespace
}  // namespace tobrisk
