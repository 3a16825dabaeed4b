#include "app/MenuBarIcon.h"

#include <gtest/gtest.h>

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
  const QIcon icon = menuBarIcon(Qt::white);
  EXPECT_TRUE(icon.isMask());
  EXPECT_TRUE(icon.availableSizes().contains(QSize(22, 22)));
  EXPECT_FALSE(icon.pixmap(22).isNull());
}

}  // namespace
}  // namespace tobrisk
