#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <regex>

#include "app/DisplayCatalog.h"
#include "platform/Screens.h"

namespace tobrisk {
namespace {

// Two screens side by side of different heights, the second one a monitor with EDID facts.
const std::vector<ScreenFacts> desk = {
    {"eDP-1", "", "", "", 0, 0, 1440, 900},
    {"DP-1", "Dell", "U2720Q", "ABC123", 1440, 0, 2560, 1440},
};

TEST(DisplayCatalog, IdentifierIsStableUppercaseUuidOfTheMonitor) {
  std::optional<std::string> id = DisplayCatalog::identifier(desk[1]);
  ASSERT_TRUE(id);
  EXPECT_TRUE(std::regex_match(*id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                               "[0-9A-F]{12}")))
      << *id;
  // The same monitor on another output, or moved, keeps its identifier.
  ScreenFacts moved = desk[1];
  moved.name = "HDMI-2";
  moved.x = 0;
  EXPECT_EQ(DisplayCatalog::identifier(moved), id);
  EXPECT_NE(DisplayCatalog::identifier(desk[0]), id);
  EXPECT_EQ(DisplayCatalog::identifier(ScreenFacts{}), std::nullopt);
}

TEST(DisplayCatalog, TargetPicksTheChosenDisplayElseThePointersElseThePrimary) {
  std::string second = *DisplayCatalog::identifier(desk[1]);
  struct Case {
    std::string name;
    std::string choice;
    std::optional<ScreenPoint> pointer;
    std::optional<std::size_t> expected;
  };
  const Case cases[] = {
      {"follow, pointer on the second", "follow", ScreenPoint{2000, 100}, 1},
      {"follow, pointer on the first", "follow", ScreenPoint{10, 10}, 0},
      {"chosen display wins over the pointer", second, ScreenPoint{10, 10}, 1},
      {"disconnected display follows the pointer", "00000000-0000-0000-0000-000000000000",
       ScreenPoint{2000, 100}, 1},
      {"pointer below the shorter screen: primary", "follow", ScreenPoint{100, 1000}, 1},
      {"no pointer: primary", "follow", std::nullopt, 1},
      {"identifier must match exactly", "follow" + second, ScreenPoint{10, 10}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DisplayCatalog::target(c.choice, desk, c.pointer, 1), c.expected);
  }
  EXPECT_EQ(DisplayCatalog::target("follow", {}, ScreenPoint{0, 0}, std::nullopt), std::nullopt);
  EXPECT_EQ(DisplayCatalog::target("follow", desk, ScreenPoint{-5, -5}, std::nullopt), 0u);
}

TEST(DisplayCatalog, ChoicesNameMonitorsByMakerAndModel) {
  std::vector<ScreenFacts> screens = desk;
  screens.push_back(ScreenFacts{});
  std::vector<DisplayChoice> choices = DisplayCatalog::screens(screens);
  ASSERT_EQ(choices.size(), 2u);
  EXPECT_EQ(choices[0].name, "eDP-1");
  EXPECT_EQ(choices[1].name, "Dell U2720Q");
  EXPECT_EQ(choices[1].id, DisplayCatalog::identifier(desk[1]));
}

TEST(DisplayCatalog, QtScreensGiveATargetAndChoices) {
  ASSERT_FALSE(QGuiApplication::screens().isEmpty());
  EXPECT_NE(DisplayCatalog::target("follow"), nullptr);
  EXPECT_NE(DisplayCatalog::target("no such display"), nullptr);
  // Screens that tell nothing about themselves (the offscreen one) are not offered.
  EXPECT_LE(DisplayCatalog::screens().size(), screenFacts().size());
}

}  // namespace
}  // namespace tobrisk
