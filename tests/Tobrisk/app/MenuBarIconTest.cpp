#include "app/MenuBarIcon.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPixmap>
#include <cmath>

namespace tobrisk {
namespace {

int alpha(const QImage& image, double x, double y) {
  return qAlpha(image.pixel(int(x * image.width()), int(y * image.height())));
}

TEST(MenuBarIcon, FilledTopThirdInsideAnEmptyFrameOnATransparentGround) {
  for (int size : {16, 22, 32, 64}) {
    SCOPED_TRACE(size);
    const QImage image = menuBarIconImage(size, Qt::black);
    ASSERT_EQ(image.size(), QSize(size, size));
    EXPECT_EQ(alpha(image, 0.02, 0.02), 0) << "corner";
    EXPECT_EQ(alpha(image, 0.5, 0.5), 0) << "inside below the filled third";
    EXPECT_GT(alpha(image, 0.5, 0.36), 200) << "the filled top third";
    int left = 0;
    for (int x = 0; x < size / 3; ++x) left = std::max(left, qAlpha(image.pixel(x, size / 2)));
    EXPECT_GT(left, 200) << "the frame's left side";
  }
}

TEST(MenuBarIcon, IconOffersTraySizesAsAMask) {
  const QIcon icon = menuBarIcon();
  EXPECT_TRUE(icon.isMask());
  EXPECT_TRUE(icon.availableSizes().contains(QSize(22, 22)));
  EXPECT_FALSE(icon.pixmap(22).isNull());
}

double luminance(QRgb colour) {
  auto channel = [](int value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) +
         0.0722 * channel(qBlue(colour));
}

double contrast(QRgb a, QRgb b) {
  const double x = luminance(a), y = luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// What an XEmbed tray shows: the icon drawn over its own background. On a light, a dark and a
// coloured tray alike, an eighth of the icon's square must stand out at the contrast asked of
// text (4.5:1): the white fill on dark trays, its ring on light ones.
TEST(MenuBarIcon, ReadsOnLightAndDarkTrays) {
  const QColor backgrounds[] = {QColor(240, 240, 240), QColor(255, 255, 255), QColor(32, 32, 32),
                                QColor(0, 0, 0), QColor(60, 90, 150)};
  for (const QColor& background : backgrounds) {
    for (int size : {16, 22, 24}) {
      SCOPED_TRACE(testing::Message() << background.name().toStdString() << " at " << size);
      QImage tray(size, size, QImage::Format_ARGB32_Premultiplied);
      tray.fill(background);
      QPainter painter(&tray);
      painter.drawPixmap(0, 0, menuBarIcon().pixmap(size));
      painter.end();
      int mark = 0, readable = 0;
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
          if (tray.pixel(x, y) == background.rgb()) continue;
          ++mark;
          if (contrast(tray.pixel(x, y), background.rgb()) >= 4.5) ++readable;
        }
      }
      EXPECT_GT(mark, size * size / 6);
      EXPECT_GE(readable, size * size / 8) << readable << " of " << mark;
    }
  }
}

}  // namespace
}  // namespace tobrisk
