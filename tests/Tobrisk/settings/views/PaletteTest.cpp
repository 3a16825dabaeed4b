#include <gtest/gtest.h>

#include "settings/views/Palette.h"

namespace tobrisk {
namespace {

TEST(Palette, HoldsEachColourOnceWithItsValue) {
  struct Case {
    const char* name;
    const QColor& (*colour)();
    double red, green, blue, alpha;
  };
  const Case cases[] = {
      {"window", Palette::window, 0.055, 0.055, 0.063, 1},
      {"sidebar", Palette::sidebar, 0.086, 0.086, 0.094, 1},
      {"card", Palette::card, 1, 1, 1, 0.045},
      {"hairline", Palette::hairline, 1, 1, 1, 0.07},
      {"edge", Palette::edge, 1, 1, 1, 0.09},
      {"selected", Palette::selected, 1, 1, 1, 0.1},
      {"hovered", Palette::hovered, 1, 1, 1, 0.05},
      {"switchOn", Palette::switchOn, 0.2, 214.0 / 255, 0.4, 1},
      {"danger", Palette::danger, 181.0 / 255, 0.2, 0.2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QColor& colour = c.colour();
    EXPECT_EQ(&colour, &c.colour());
    EXPECT_NEAR(colour.redF(), c.red, 1e-4);
    EXPECT_NEAR(colour.greenF(), c.green, 1e-4);
    EXPECT_NEAR(colour.blueF(), c.blue, 1e-4);
    EXPECT_NEAR(colour.alphaF(), c.alpha, 1e-4);
  }
}

}  // namespace
}  // namespace tobrisk
