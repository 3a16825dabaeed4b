#include <gtest/gtest.h>

#include "island/TitleSpace.h"

namespace tobrisk {
namespace {

IslandItem item(Source source, std::optional<std::string> title) {
  SessionRecord record(source, "s", "/w/s", 1'700'000'000.0);
  record.title = std::move(title);
  return IslandItem{record, DisplayState::working, false, record.key()};
}

IslandMetrics screen(bool hasNotch) {
  IslandMetrics made;
  made.hasNotch = hasNotch;
  made.notchWidth = 200;
  made.notchHeight = 32;
  made.extraHeight = 99;  // left over from an earlier primary
  return made;
}

TEST(TitleSpace, TheWingsTitleLineAndDetailHeightFollowThePrimary) {
  const IslandItem titled = item(Source::claude, "Fix the login");
  const IslandItem plain = item(Source::claude, std::nullopt);
  const IslandItem update = item(Source::update, std::nullopt);
  const IslandItem titledUpdate = item(Source::update, "2.0");
  struct Case {
    const char* name;
    bool notch;
    const IslandItem* primary;
    TitleSpace::Detail detail;
    double wing, titleHeight, extra;
  };
  const Case cases[] = {
      {"no primary", true, nullptr, {.questionHeight = 300}, 0, 0, 0},
      {"title beside a notch", true, &titled, {}, 40, 18, 0},
      {"title on a drop-down screen", false, &titled, {}, 0, 18, 0},
      {"no title", true, &plain, {}, 0, 0, 0},
      {"update without a notch", false, &update, {.updateHeight = 200}, 26, 0, 80},
      {"titled update beside a notch", true, &titledUpdate, {.updateHeight = 200}, 66, 18, 62},
      {"update panel not measured", true, &update, {}, 26, 0, 0},
      {"question", true, &plain, {.questionHeight = 300}, 0, 0, 180},
      {"titled question", false, &titled, {.questionHeight = 300}, 0, 18, 162},
      {"question over the update's",
       false,
       &update,
       {.updateHeight = 200, .questionHeight = 90},
       26,
       0,
       -30},
      {"two changed files", false, &plain, {.changedFiles = 2}, 0, 0, -2},
      {"nine changed files keep six rows", false, &titled, {.changedFiles = 9}, 0, 18, 76},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const IslandMetrics metrics = screen(c.notch);
    const IslandMetrics made =
        TitleSpace::apply(metrics, c.primary, c.detail, [](std::string_view) { return 40.0; });
    EXPECT_EQ(made.titleWing, c.wing);
    EXPECT_EQ(made.titleHeight, c.titleHeight);
    EXPECT_EQ(made.extraHeight, c.extra);
    IslandMetrics rest = made;
    rest.titleWing = metrics.titleWing;
    rest.titleHeight = metrics.titleHeight;
    rest.extraHeight = metrics.extraHeight;
    EXPECT_EQ(rest, metrics);
  }
}

TEST(TitleSpace, TheExpandedBodyFitsEachKindOfDetail) {
  const IslandMetrics metrics = screen(false);
  auto expandedHeight = [&](const IslandItem& primary, TitleSpace::Detail detail) {
    return TitleSpace::apply(metrics, &primary, detail, nullptr).bodyRect(true).height;
  };
  const IslandItem plain = item(Source::claude, std::nullopt);
  const IslandItem titled = item(Source::claude, "Fix the login");
  EXPECT_EQ(expandedHeight(plain, {.changedFiles = 9}), 32 + 214);
  EXPECT_EQ(expandedHeight(titled, {.changedFiles = 9}), 32 + 214);
  EXPECT_EQ(expandedHeight(titled, {.questionHeight = 260}), 32 + 260);
  EXPECT_EQ(expandedHeight(titled, {}), 32 + 120 + 18);
  const IslandItem update = item(Source::update, "2.0");
  EXPECT_EQ(expandedHeight(update, {.updateHeight = 230}), 32 + 230);
}

}  // namespace
}  // namespace tobrisk
