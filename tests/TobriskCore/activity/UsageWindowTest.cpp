#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "activity/UsageWindow.h"

namespace tobrisk {
namespace {

using Kind = UsageWindow::Kind;

TEST(UsageStage, ThresholdsAreEightyNinetyFiveAndNinetyNinePointNine) {
  struct Case {
    double percent;
    UsageStage stage;
  };
  const Case cases[] = {
      {-5, UsageStage::none},         {0, UsageStage::none},
      {79.99, UsageStage::none},      {80, UsageStage::warn80},
      {94.99, UsageStage::warn80},    {95, UsageStage::warn95},
      {99.89, UsageStage::warn95},    {99.9, UsageStage::exhausted},
      {99.95, UsageStage::exhausted}, {100, UsageStage::exhausted},
      {150, UsageStage::exhausted},   {std::numeric_limits<double>::quiet_NaN(), UsageStage::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    EXPECT_EQ(usageStage(c.percent), c.stage);
  }
  EXPECT_LT(UsageStage::warn95, UsageStage::exhausted);
  EXPECT_EQ(static_cast<int>(UsageStage::warn95), 95);
}

TEST(UsageWindow, KindComesFromTheMinutes) {
  struct Case {
    std::int64_t minutes;
    Kind kind;
  };
  const Case cases[] = {
      {0, Kind::other(0)},
      {299, Kind::other(299)},
      {300, Kind::of(Kind::Case::fiveHours)},
      {1440, Kind::of(Kind::Case::day)},
      {10080, Kind::of(Kind::Case::week)},
      {40319, Kind::other(40319)},
      {40320, Kind::of(Kind::Case::month)},
      {43200, Kind::of(Kind::Case::month)},
      {44640, Kind::of(Kind::Case::month)},
      {44641, Kind::other(44641)},
      {-300, Kind::other(-300)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minutes);
    UsageWindow window{"codex.primary", Source::codex, c.minutes, 10, 0};
    EXPECT_EQ(window.kind(), c.kind);
  }
  EXPECT_NE(Kind::other(299), Kind::other(301));
  EXPECT_EQ(Kind::of(Kind::Case::week), (Kind{Kind::Case::week, 7}));
}

TEST(UsageWindow, JSONFormUsesTheFieldNamesAndReadsBack) {
  const UsageWindow window{"claude.five_hour", Source::claude, 300, 37.5, 1748772000.25};
  const JSONValue json = usageWindowToJSON(window);
  EXPECT_EQ(OrderedJSON::compact(json, /*sortKeys=*/true),
            R"({"agent":"claude","id":"claude.five_hour","minutes":300,)"
            R"("resetsAt":1748772000.25,"usedPercent":37.5})");
  EXPECT_EQ(usageWindowFromJSON(json), window);
  EXPECT_EQ(usageWindowFromJSON(OrderedJSON::parse(
                R"({"id":"g","agent":"grok","minutes":0,"usedPercent":1,"resetsAt":2,"x":[]})")),
            (UsageWindow{"g", Source::grok, 0, 1, 2}));
}

TEST(UsageWindow, JSONWithAMissingOrMistypedFieldIsNoWindow) {
  const std::string cases[] = {
      R"({"agent":"codex","minutes":300,"usedPercent":1,"resetsAt":2})",
      R"({"id":"c","agent":"cursor","minutes":300,"usedPercent":1,"resetsAt":2})",
      R"({"id":"c","agent":"codex","minutes":300.5,"usedPercent":1,"resetsAt":2})",
      R"({"id":"c","agent":"codex","minutes":300,"usedPercent":"1","resetsAt":2})",
      R"({"id":"c","agent":"codex","minutes":300,"usedPercent":1,"resetsAt":null})",
      R"([1,2])",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(usageWindowFromJSON(OrderedJSON::parse(text)), std::nullopt);
  }
}

TEST(UsageWindow, ParseUsageObjectAcceptsObjectsOnly) {
  EXPECT_TRUE(parseUsageObject(R"({"a":1})").has_value());
  EXPECT_FALSE(parseUsageObject("[1]").has_value());
  EXPECT_FALSE(parseUsageObject("{\"a\":").has_value());
  EXPECT_FALSE(parseUsageObject("").has_value());
  EXPECT_FALSE(parseUsageObject("{\"a\":\"\xff\"}").has_value());
}

}  // namespace
}  // namespace tobrisk
