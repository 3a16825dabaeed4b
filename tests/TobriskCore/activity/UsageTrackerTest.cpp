#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "activity/UsageTracker.h"

namespace tobrisk {
namespace {

constexpr double now = 1'748'772'000;
constexpr double later = now + 3600;

UsageWindow window(double percent, std::string id = "codex.primary", double resetsAt = later) {
  return {std::move(id), Source::codex, 300, percent, resetsAt};
}

UsageEvent reached(UsageStage stage, const UsageWindow& w) { return UsageEvent::reached(stage, w); }

// One call to update and the events it must return.
struct Step {
  std::vector<UsageWindow> windows;
  std::vector<UsageEvent> events;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

TEST(UsageTracker, WarnsOnRisingStagesAfterASilentBaseline) {
  const Case cases[] = {
      {"first update is a silent baseline for the warnings",
       {{{window(85)}, {}}, {{window(96)}, {reached(UsageStage::warn95, window(96))}}}},
      {"an exhausted window is announced at once, once",
       {{{window(100)}, {reached(UsageStage::exhausted, window(100))}}, {{window(100)}, {}}}},
      {"an empty first list still ends the baseline",
       {{{}, {}}, {{window(85)}, {reached(UsageStage::warn80, window(85))}}}},
      {"each threshold on the way up",
       {{{window(10)}, {}},
        {{window(80)}, {reached(UsageStage::warn80, window(80))}},
        {{window(90)}, {}},
        {{window(95)}, {reached(UsageStage::warn95, window(95))}},
        {{window(99.95)}, {reached(UsageStage::exhausted, window(99.95))}}}},
      {"a jump skips the stages in between",
       {{{window(10)}, {}}, {{window(99.9)}, {reached(UsageStage::exhausted, window(99.9))}}}},
      {"falling from a warning is silent and rising again warns again",
       {{{window(10)}, {}},
        {{window(96)}, {reached(UsageStage::warn95, window(96))}},
        {{window(50)}, {}},
        {{window(96)}, {reached(UsageStage::warn95, window(96))}},
        {{window(85)}, {}}}},
      {"coming back from exhaustion is reported once",
       {{{window(100)}, {reached(UsageStage::exhausted, window(100))}},
        {{window(99)}, {UsageEvent::reset(window(99))}},
        {{window(10)}, {}},
        {{window(99.9)}, {reached(UsageStage::exhausted, window(99.9))}}}},
      {"a passed reset time counts as stage none",
       {{{window(100, "codex.primary", now)}, {}},
        {{window(100)}, {reached(UsageStage::exhausted, window(100))}},
        {{window(100, "codex.primary", now - 1)},
         {UsageEvent::reset(window(100, "codex.primary", now - 1))}}}},
      {"a window missing from a call keeps its stage",
       {{{window(85)}, {}},
        {{}, {}},
        {{window(88)}, {}},
        {{window(95)}, {reached(UsageStage::warn95, window(95))}}}},
      {"a new window after the baseline is announced at its stage",
       {{{window(10)}, {}},
        {{window(10), window(82, "codex.secondary")},
         {reached(UsageStage::warn80, window(82, "codex.secondary"))}}}},
      {"events come in input order",
       {{{window(10, "a"), window(10, "b")}, {}},
        {{window(97, "b"), window(81, "a")},
         {reached(UsageStage::warn95, window(97, "b")),
          reached(UsageStage::warn80, window(81, "a"))}}}},
      {"the same id twice in one call meets the stage the first stored",
       {{{window(10)}, {}},
        {{window(100), window(50)},
         {reached(UsageStage::exhausted, window(100)), UsageEvent::reset(window(50))}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UsageTracker tracker;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      EXPECT_EQ(tracker.update(c.steps[i].windows, now), c.steps[i].events);
    }
  }
}

TEST(UsageTracker, RemembersTheStageOfEveryWindowEvenWithoutAnEvent) {
  UsageTracker tracker;
  EXPECT_EQ(tracker.stage("codex.primary"), std::nullopt);
  tracker.update({window(85)}, now);
  EXPECT_EQ(tracker.stage("codex.primary"), UsageStage::warn80);
  tracker.update({window(100)}, now);
  tracker.update({window(99)}, now);
  EXPECT_EQ(tracker.stage("codex.primary"), UsageStage::warn95);
}

TEST(UsageEvent, EqualityIgnoresTheStageOfAReset) {
  UsageEvent a = UsageEvent::reset(window(10));
  UsageEvent b = a;
  b.stage = UsageStage::warn95;
  EXPECT_EQ(a, b);
  EXPECT_NE(reached(UsageStage::warn80, window(10)), reached(UsageStage::warn95, window(10)));
  EXPECT_NE(reached(UsageStage::warn80, window(10)), reached(UsageStage::warn80, window(11)));
}

}  // namespace
}  // namespace tobrisk
