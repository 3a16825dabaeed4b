#include <gtest/gtest.h>

#include "island/views/ElapsedText.h"

namespace tobrisk {
namespace {

TEST(ElapsedText, ReadsMinutesThenHoursAndNeverRunsBackwards) {
  struct Case {
    double since, now;
    const char* text;
  };
  const Case cases[] = {
      {1000, 1000 + 3599, "59:59"},
      {1000, 1000 + 3600, "1:00:00"},
      {1000, 1000 + 65, "1:05"},
      {2000, 1000, "0:00"},  // a start in the future
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ((ElapsedText{c.since, c.now}.text()), c.text);
  }
}

TEST(ElapsedText, IsSmallPixelDigitsInFaintWhite) {
  const PixelText text = ElapsedText{0, 61}.pixelText();
  EXPECT_EQ(text.text, "1:01");
  EXPECT_DOUBLE_EQ(text.cell, 1.5);
  EXPECT_NEAR(text.color.alphaF(), 0.6, 0.01);
  EXPECT_EQ(text.fallback.pixelSize(), 11);
  EXPECT_EQ(text.fallback.weight(), QFont::Medium);
  EXPECT_DOUBLE_EQ(ElapsedText::tick, 1.0);
}

}  // namespace
}  // namespace tobrisk
