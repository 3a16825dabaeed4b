#include <gtest/gtest.h>

#include "FakeDisplaySystem.h"
#include "island/FullScreenDetector.h"

namespace tobrisk {
namespace {

NotchScreen screenAt(Rect frame) {
  NotchScreen s;
  s.frame = frame;
  s.visibleFrame = frame;
  return s;
}

const NotchScreen primary = screenAt({0, 0, 1920, 1080});
const NotchScreen secondary = screenAt({1920, 0, 2560, 1440});

ScreenWindow fullScreenWindow(std::uint32_t id, std::int32_t pid, Rect bounds) {
  return {id, pid, true, true, bounds};
}

TEST(FullScreenDetector, OnlyTheFrontAppsFullScreenWindowOnThisScreenCounts) {
  struct Case {
    const char* name;
    std::optional<FrontmostApp> front;
    std::vector<ScreenWindow> windows;
    bool expected;
  };
  const FrontmostApp player{7, 500};
  ScreenWindow maximised = fullScreenWindow(7, 500, {0, 0, 1920, 1080});
  maximised.fullScreen = false;
  ScreenWindow dock = fullScreenWindow(7, 500, {0, 0, 1920, 1080});
  dock.normal = false;
  ScreenWindow unplaced = fullScreenWindow(7, 500, {});
  unplaced.bounds.reset();
  ScreenWindow noPid = fullScreenWindow(7, 0, {0, 0, 1920, 1080});
  noPid.pid.reset();
  const Case cases[] = {
      {"covers the screen", player, {fullScreenWindow(7, 500, {0, 0, 1920, 1080})}, true},
      {"another window of the same app",
       player,
       {fullScreenWindow(8, 500, {0, 0, 1920, 1080}), fullScreenWindow(7, 500, {0, 0, 800, 600})},
       true},
      {"4 points narrower", player, {fullScreenWindow(7, 500, {2, 0, 1916, 1080})}, true},
      {"5 points narrower", player, {fullScreenWindow(7, 500, {0, 0, 1915, 1080})}, false},
      {"bottom 5 points short", player, {fullScreenWindow(7, 500, {0, 0, 1920, 1075})}, false},
      {"top 44 points down", player, {fullScreenWindow(7, 500, {0, 44, 1920, 1036})}, true},
      {"top 45 points down", player, {fullScreenWindow(7, 500, {0, 45, 1920, 1035})}, false},
      {"on the other screen", player, {fullScreenWindow(7, 500, {1920, 0, 2560, 1440})}, false},
      {"of another app", player, {fullScreenWindow(9, 501, {0, 0, 1920, 1080})}, false},
      {"maximised, not full-screen", player, {maximised}, false},
      {"not an application window", player, {dock}, false},
      {"without bounds", player, {unplaced}, false},
      {"no active window", std::nullopt, {fullScreenWindow(7, 500, {0, 0, 1920, 1080})}, false},
      {"this app in front",
       FrontmostApp{7, 100},
       {fullScreenWindow(7, 100, {0, 0, 1920, 1080})},
       false},
      {"no pid: the active window itself", FrontmostApp{7, std::nullopt}, {noPid}, true},
      {"no pid: another window", FrontmostApp{8, std::nullopt}, {noPid}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeDisplaySystem display;
    display.front = c.front;
    display.windows = c.windows;
    EXPECT_EQ(FullScreenDetector::isFullScreenAppFrontmost(primary, display), c.expected);
  }
}

TEST(FullScreenDetector, SecondScreenIsJudgedOnItsOwnFrame) {
  test::FakeDisplaySystem display;
  display.front = FrontmostApp{7, 500};
  display.windows = {fullScreenWindow(7, 500, {1920, 0, 2560, 1440})};
  EXPECT_TRUE(FullScreenDetector::isFullScreenAppFrontmost(secondary, display));
  EXPECT_FALSE(FullScreenDetector::isFullScreenAppFrontmost(primary, display));
}

TEST(FullScreenDetector, ACameraHousingTallerThan40MovesTheTopLimit) {
  NotchScreen housed = primary;
  housed.safeAreaTop = 45;
  EXPECT_TRUE(FullScreenDetector::covers({0, 49, 1920, 1031}, housed));
  EXPECT_FALSE(FullScreenDetector::covers({0, 50, 1920, 1030}, housed));
  housed.safeAreaTop = 30;
  EXPECT_FALSE(FullScreenDetector::covers({0, 45, 1920, 1035}, housed));
}

}  // namespace
}  // namespace tobrisk
