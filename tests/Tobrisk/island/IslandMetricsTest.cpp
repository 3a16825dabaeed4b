#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <string>

#include "island/IslandMetrics.h"

namespace tobrisk {
namespace {

NotchScreen screen(Rect frame, double topPanel) {
  NotchScreen s;
  s.frame = frame;
  s.visibleFrame = {frame.x, frame.y + topPanel, frame.width, frame.height - topPanel};
  return s;
}

NotchScreen notched(Rect frame, double menuBar) {
  NotchScreen s = screen(frame, menuBar);
  s.safeAreaTop = 32;
  s.auxiliaryTopLeftWidth = 664;
  s.auxiliaryTopRightWidth = 664;
  return s;
}

IslandMetrics dropDown(double notchWidth = 185, double notchHeight = 32) {
  IslandMetrics m;
  m.notchWidth = notchWidth;
  m.notchHeight = notchHeight;
  return m;
}

TEST(IslandMetrics, MeasuresTheNotchOrTheDropDownOfEachScreen) {
  struct Case {
    const char* name;
    NotchScreen screen;
    bool force;
    bool hasNotch;
    double width, height, centerX;
  };
  NotchScreen oneSideOnly = notched({0, 0, 1512, 982}, 37);
  oneSideOnly.auxiliaryTopRightWidth.reset();
  NotchScreen noInset = notched({0, 0, 1512, 982}, 37);
  noInset.safeAreaTop = 0;
  const Case cases[] = {
      {"notched", notched({100, 0, 1512, 982}, 37), false, true, 184, 32, 856},
      {"notched, forced to drop down", notched({100, 0, 1512, 982}, 37), true, false, 185, 37, 856},
      {"one auxiliary area", oneSideOnly, false, false, 185, 37, 756},
      {"no top inset", noInset, false, false, 185, 37, 756},
      {"full-HD with a 27-point top panel", screen({0, 0, 1920, 1080}, 27), false, false, 185, 27,
       960},
      {"second screen without a panel", screen({1920, 0, 2560, 1440}, 0), false, false, 185, 32,
       3200},
      {"left of and below the primary", screen({-1280, 200, 1280, 1024}, 0), false, false, 185, 32,
       -640},
      {"tall top panel", screen({0, 0, 3840, 2160}, 48), true, false, 185, 48, 1920},
      {"panel facts that make no sense", screen({0, 0, 800, 600}, -10), false, false, 185, 32, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const IslandMetrics m = IslandMetrics::make(c.screen, c.force);
    EXPECT_EQ(m.hasNotch, c.hasNotch);
    EXPECT_DOUBLE_EQ(m.notchWidth, c.width);
    EXPECT_DOUBLE_EQ(m.notchHeight, c.height);
    EXPECT_DOUBLE_EQ(m.centerX, c.centerX);
    EXPECT_EQ(m.screenFrame, c.screen.frame);
    EXPECT_EQ(m.titleWing, 0);
    EXPECT_EQ(m.titleHeight, 0);
    EXPECT_EQ(m.extraHeight, 0);
  }
}

TEST(IslandMetrics, BodyIsCentredAndGrowsWithTitleAndDetail) {
  struct Case {
    IslandMetrics metrics;
    bool expanded;
    Rect body;
  };
  IslandMetrics winged = dropDown();
  winged.titleWing = 20;
  winged.titleHeight = 18;
  winged.extraHeight = -30;
  const Case cases[] = {
      {dropDown(), false, {135.5, 0, 369, 32}},
      {winged, false, {115.5, 0, 409, 32}},
      {dropDown(200), true, {100, 0, 440, 152}},
      {dropDown(300, 24), true, {78, 0, 484, 144}},
      {winged, true, {100, 0, 440, 32 + 120 + 18 - 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.metrics.notchWidth << (c.expanded ? " expanded" : ""));
    EXPECT_EQ(c.metrics.bodyRect(c.expanded), c.body);
  }
}

TEST(IslandMetrics, BubblesShareTheRowAndTheChipAndListFollowThem) {
  struct Case {
    const char* name;
    int count, overflow;
    bool open, expanded;
    IslandMetrics::BubbleRects rects;
  };
  const double top = 42;
  const double expandedTop = 32 + 120 + 10;
  const Case cases[] = {
      {"nothing", 0, 0, true, false, {}},
      {"three without overflow",
       3,
       0,
       true,
       false,
       {{{68, top, 164, 28}, {238, top, 164, 28}, {408, top, 164, 28}}, std::nullopt, {}}},
      {"four with overflow, list closed",
       4,
       1,
       false,
       false,
       {{{8, top, 139, 28}, {153, top, 139, 28}, {298, top, 139, 28}, {443, top, 139, 28}},
        Rect{588, top, 44, 28},
        {}}},
      {"no bubbles, two in an open list",
       0,
       2,
       true,
       false,
       {{}, Rect{301, top, 44, 28}, {{181, top + 34, 164, 28}, {181, top + 68, 164, 28}}}},
      {"one under the expanded body",
       1,
       0,
       false,
       true,
       {{{238, expandedTop, 164, 28}}, std::nullopt, {}}},
      {"negative counts", -2, -1, true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dropDown().bubbleRects(c.count, c.overflow, c.open, c.expanded), c.rects);
  }
}

TEST(IslandMetrics, ManyBubblesStayInsideThePanelMargins) {
  for (int overflow : {0, 3}) {
    for (int n = 1; n <= 12; ++n) {
      SCOPED_TRACE(testing::Message() << n << " bubbles, overflow " << overflow);
      const IslandMetrics::BubbleRects rects = dropDown().bubbleRects(n, overflow, true, false);
      ASSERT_EQ(rects.bubbles.size(), static_cast<std::size_t>(n));
      const double right = rects.chip ? rects.chip->maxX() : rects.bubbles.back().maxX();
      EXPECT_GE(rects.bubbles.front().x, 8 - 1e-9);
      EXPECT_LE(right, 632 + 1e-9);
      EXPECT_NEAR(rects.bubbles.front().x - 0, 640 - right, 1e-9);  // centred as a group
      for (std::size_t i = 1; i < rects.bubbles.size(); ++i)
        EXPECT_NEAR(rects.bubbles[i].x - rects.bubbles[i - 1].maxX(), 6, 1e-9);
    }
  }
}

TEST(IslandMetrics, NoticeSitsUnderTheRowsOrInPlaceOfTheBody) {
  struct Case {
    bool primary, bubbles, expanded;
    Rect notice;
  };
  const Case cases[] = {
      {true, false, false, {190, 42, 260, 28}},
      {true, true, false, {190, 76, 260, 28}},
      {true, true, true, {190, 32 + 120 + 10 + 34, 260, 28}},
      {false, true, true, {190, 0, 260, 24}},
  };
  const IslandMetrics metrics = dropDown();
  IslandMetrics lowPanel = dropDown(185, 24);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.primary << c.bubbles << c.expanded);
    EXPECT_EQ((c.primary ? metrics : lowPanel).noticeRect(c.primary, c.bubbles, c.expanded),
              c.notice);
  }
}

TEST(IslandMetrics, WingGrowsWithTheTitleUpToThePanelsRoom) {
  struct Case {
    double notchWidth, measured, wing;
  };
  const Case cases[] = {
      {185, 0, 0},        {185, 15, 0},    {185, 20.2, 6}, {185, 100, 85},
      {185, 1000, 127.5}, {300, 1000, 70}, {500, 1000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.notchWidth << " " << c.measured);
    EXPECT_DOUBLE_EQ(dropDown(c.notchWidth).wingForWidth(c.measured), c.wing);
  }
  const IslandMetrics metrics = dropDown();
  EXPECT_EQ(metrics.wingForTitle(""), 0);
  const double shortWing = metrics.wingForTitle("Refactoring the parser");
  EXPECT_GT(shortWing, 0);
  EXPECT_GT(metrics.wingForTitle("Refactoring the parser and its tests"), shortWing);
  EXPECT_DOUBLE_EQ(metrics.wingForTitle(std::string(400, 'W')), 127.5);
}

}  // namespace
}  // namespace tobrisk
