#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "session/Scheduler.h"

namespace tobrisk {
namespace {

constexpr double kNow = 1'700'000'000;

struct RecordSpec {
  Source source = Source::claude;
  std::string id = "s";
  SessionState state = SessionState::working;
  double age = 0;      // now - stateSince
  double silence = 0;  // now - updatedAt
  std::optional<std::string> tool = std::nullopt;
  std::optional<std::string> lastEvent = std::nullopt;
  std::optional<std::int64_t> port = std::nullopt;
};

SessionRecord makeRecord(const RecordSpec& spec) {
  SessionRecord record(spec.source, spec.id, "/work/p", kNow);
  record.state = spec.state;
  record.stateSince = kNow - spec.age;
  record.updatedAt = kNow - spec.silence;
  record.tool = spec.tool;
  record.lastEvent = spec.lastEvent;
  record.port = spec.port;
  return record;
}

std::string describe(const std::optional<IslandItem>& item) {
  if (!item) return "hidden";
  return std::string(rawValue(item->display)) + (item->quiet ? " quiet" : "");
}

TEST(SchedulerDisplay, TimeLimitsAreStrictForStalenessAndLingersEndWhenReached) {
  struct Case {
    const char* name;
    RecordSpec spec;
    const char* expected;
  };
  const Case cases[] = {
      {"idle", {.state = SessionState::idle}, "hidden"},
      {"ended", {.state = SessionState::ended}, "hidden"},
      {"working silent 600", {.silence = 600}, "working"},
      {"working silent 601", {.silence = 601}, "stale"},
      {"update never stale", {.source = Source::update, .silence = 7200}, "working"},
      {"service never stale", {.source = Source::service, .silence = 7200}, "working"},
      {"compacting silent 600", {.state = SessionState::compacting, .silence = 600}, "compacting"},
      {"compacting service silent 601",
       {.source = Source::service, .state = SessionState::compacting, .silence = 601},
       "stale"},
      {"awaiting age 120",
       {.state = SessionState::awaiting, .age = 120, .silence = 9999},
       "awaiting"},
      {"awaiting age 121", {.state = SessionState::awaiting, .age = 121}, "awaiting quiet"},
      {"awaiting age 1800", {.state = SessionState::awaiting, .age = 1800}, "awaiting quiet"},
      {"awaiting age 1801", {.state = SessionState::awaiting, .age = 1801}, "stale"},
      {"failed old", {.state = SessionState::failed, .age = 1e6}, "failed"},
      {"failed service port 14.9",
       {.source = Source::service, .state = SessionState::failed, .age = 14.9, .port = 3000},
       "failed"},
      {"failed service port 15",
       {.source = Source::service, .state = SessionState::failed, .age = 15, .port = 3000},
       "hidden"},
      {"failed service without port",
       {.source = Source::service, .state = SessionState::failed, .age = 1e6},
       "failed"},
      {"failed claude with port",
       {.state = SessionState::failed, .age = 1e6, .port = 3000},
       "failed"},
      {"done 3.9", {.state = SessionState::done, .age = 3.9}, "done"},
      {"done 4.0", {.state = SessionState::done, .age = 4}, "hidden"},
      {"clipboard ancient",
       {.source = Source::git, .state = SessionState::done, .age = 1e7, .tool = "Clipboard"},
       "done"},
      {"alert ancient",
       {.source = Source::git, .state = SessionState::done, .age = 1e7, .tool = "Alert"},
       "done"},
      {"changes 89.9",
       {.source = Source::git, .state = SessionState::done, .age = 89.9, .tool = "Changes"},
       "done"},
      {"changes 90",
       {.source = Source::git, .state = SessionState::done, .age = 90, .tool = "Changes"},
       "hidden"},
      {"usage 90",
       {.source = Source::git, .state = SessionState::done, .age = 90, .tool = "Usage"},
       "hidden"},
      {"other git tool lingers like done",
       {.source = Source::git, .state = SessionState::done, .age = 4, .tool = "Push"},
       "hidden"},
      {"clipboard marker only counts on git",
       {.source = Source::build, .state = SessionState::done, .age = 4, .tool = "Clipboard"},
       "hidden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(Scheduler::display(makeRecord(c.spec), kNow, {}, {})), c.expected);
  }
}

TEST(SchedulerDisplay, ChangesLingerNeverEndsBeforeDoneLinger) {
  const SchedulerConfig config{.doneLinger = 120};
  const RecordSpec changes{
      .source = Source::git, .state = SessionState::done, .age = 100, .tool = "Changes"};
  EXPECT_EQ(describe(Scheduler::display(makeRecord(changes), kNow, config, {})), "done");
  RecordSpec later = changes;
  later.age = 120;
  EXPECT_EQ(describe(Scheduler::display(makeRecord(later), kNow, config, {})), "hidden");
}

TEST(SchedulerDisplay, AcknowledgementHidesOnlyThatStateOfFailuresAndSummaries) {
  const SessionRecord failed = makeRecord({.state = SessionState::failed, .age = 10});
  const SessionRecord changes = makeRecord(
      {.source = Source::git, .state = SessionState::done, .age = 10, .tool = "Changes"});
  const SessionRecord clipboard = makeRecord(
      {.source = Source::git, .state = SessionState::done, .age = 10, .tool = "Clipboard"});
  const SessionRecord awaiting = makeRecord({.state = SessionState::awaiting, .age = 10});
  const std::set<std::string> acknowledged = {Scheduler::ackKey(failed), Scheduler::ackKey(changes),
                                              Scheduler::ackKey(clipboard),
                                              Scheduler::ackKey(awaiting)};

  EXPECT_FALSE(Scheduler::display(failed, kNow, {}, acknowledged));
  EXPECT_FALSE(Scheduler::display(changes, kNow, {}, acknowledged));
  EXPECT_TRUE(Scheduler::display(clipboard, kNow, {}, acknowledged));
  EXPECT_TRUE(Scheduler::display(awaiting, kNow, {}, acknowledged));

  SessionRecord failedAgain = failed;
  failedAgain.stateSince = kNow - 1;
  const auto item = Scheduler::display(failedAgain, kNow, {}, acknowledged);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->display, DisplayState::failed);
}

TEST(SchedulerAckKey, WritesTheShortestTimeWithAFraction) {
  struct Case {
    double stateSince;
    const char* key;
  };
  const Case cases[] = {{1700000000, "claude-abc@1700000000.0"},
                        {1700000000.25, "claude-abc@1700000000.25"},
                        {1712345678.123456, "claude-abc@1712345678.123456"},
                        {0.1, "claude-abc@0.1"},
                        {0, "claude-abc@0.0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    SessionRecord record(Source::claude, "abc", "/", c.stateSince);
    EXPECT_EQ(Scheduler::ackKey(record), c.key);
  }
}

TEST(SchedulerRank, GitKindsRankByTheirKindAndOthersByDisplay) {
  struct Case {
    const char* name;
    RecordSpec spec;
    DisplayState display;
    double rank;
  };
  const Case cases[] = {
      {"clipboard", {.source = Source::git, .tool = "Clipboard"}, DisplayState::done, 1.5},
      {"clipboard awaiting",
       {.source = Source::git, .tool = "Clipboard"},
       DisplayState::awaiting,
       1.5},
      {"fail alert",
       {.source = Source::git, .tool = "Alert", .lastEvent = "fail"},
       DisplayState::done,
       1.2},
      {"action alert",
       {.source = Source::git, .tool = "Alert", .lastEvent = "action"},
       DisplayState::done,
       3.5},
      {"info alert",
       {.source = Source::git, .tool = "Alert", .lastEvent = "info"},
       DisplayState::done,
       4},
      {"alert without level", {.source = Source::git, .tool = "Alert"}, DisplayState::failed, 4},
      {"alert marker on an agent",
       {.tool = "Alert", .lastEvent = "fail"},
       DisplayState::awaiting,
       0},
      {"changes", {.source = Source::git, .tool = "Changes"}, DisplayState::done, 4},
      {"failed", {}, DisplayState::failed, 1},
      {"working", {}, DisplayState::working, 2},
      {"compacting", {}, DisplayState::compacting, 2},
      {"stale", {}, DisplayState::stale, 3},
      {"done", {}, DisplayState::done, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SessionRecord record = makeRecord(c.spec);
    EXPECT_EQ(Scheduler::rank({record, c.display, false, record.key()}), c.rank);
  }
}

IslandItem item(const RecordSpec& spec, DisplayState display) {
  const SessionRecord record = makeRecord(spec);
  return {record, display, false, record.key()};
}

TEST(SchedulerOrder, LongestWaitFirstThenMostRecentlyActive) {
  const IslandItem waitingLong = item({.id = "a", .age = 50}, DisplayState::awaiting);
  const IslandItem waitingShort = item({.id = "b", .age = 5}, DisplayState::awaiting);
  EXPECT_TRUE(Scheduler::order(waitingLong, waitingShort));
  EXPECT_FALSE(Scheduler::order(waitingShort, waitingLong));

  const IslandItem active = item({.id = "c", .silence = 1}, DisplayState::working);
  const IslandItem quieter = item({.id = "d", .silence = 30}, DisplayState::working);
  EXPECT_TRUE(Scheduler::order(active, quieter));
  EXPECT_FALSE(Scheduler::order(quieter, active));

  EXPECT_TRUE(Scheduler::order(quieter, item({.id = "e"}, DisplayState::stale)));
}

// Sorting with a comparator that is not a strict weak ordering is undefined behaviour, so check
// the laws over every kind of item, including the git kinds whose rank ignores the display (an
// awaiting alert ties with finished records) and times that a monitor could get wrong.
TEST(SchedulerOrder, IsAStrictWeakOrderingOverEveryKindOfItem) {
  struct Kind {
    Source source;
    std::optional<std::string> tool, lastEvent;
  };
  const Kind kinds[] = {{Source::claude, std::nullopt, std::nullopt},
                        {Source::service, "Alert", "fail"},
                        {Source::git, std::nullopt, std::nullopt},
                        {Source::git, "Clipboard", std::nullopt},
                        {Source::git, "Changes", std::nullopt},
                        {Source::git, "Usage", std::nullopt},
                        {Source::git, "Alert", std::nullopt},
                        {Source::git, "Alert", "fail"},
                        {Source::git, "Alert", "action"}};
  const DisplayState displays[] = {DisplayState::awaiting, DisplayState::failed,
                                   DisplayState::working,  DisplayState::compacting,
                                   DisplayState::stale,    DisplayState::done};
  const double times[] = {0, 10, std::numeric_limits<double>::quiet_NaN()};

  std::vector<IslandItem> all;
  for (const Kind& kind : kinds)
    for (DisplayState display : displays)
      for (double stateSince : times)
        for (double updatedAt : times) {
          SessionRecord record(kind.source, "x", "/", 0);
          record.tool = kind.tool;
          record.lastEvent = kind.lastEvent;
          record.stateSince = stateSince;
          record.updatedAt = updatedAt;
          all.push_back({record, display, false, record.key()});
        }

  const std::size_t n = all.size();
  std::vector<char> less(n * n);
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = 0; b < n; ++b) less[a * n + b] = Scheduler::order(all[a], all[b]);
  const auto lt = [&](std::size_t a, std::size_t b) { return less[a * n + b] != 0; };
  const auto tie = [&](std::size_t a, std::size_t b) { return !lt(a, b) && !lt(b, a); };

  std::size_t irreflexive = 0, asymmetric = 0, transitive = 0, tiesTransitive = 0;
  for (std::size_t a = 0; a < n; ++a) {
    if (lt(a, a)) ++irreflexive;
    for (std::size_t b = 0; b < n; ++b) {
      if (lt(a, b) && lt(b, a)) ++asymmetric;
      const bool ab = lt(a, b);
      const bool abTie = tie(a, b);
      if (!ab && !abTie) continue;
      for (std::size_t c = 0; c < n; ++c) {
        if (ab && lt(b, c) && !lt(a, c)) ++transitive;
        if (abTie && tie(b, c) && !tie(a, c)) ++tiesTransitive;
      }
    }
  }
  EXPECT_EQ(irreflexive, 0u);
  EXPECT_EQ(asymmetric, 0u);
  EXPECT_EQ(transitive, 0u);
  EXPECT_EQ(tiesTransitive, 0u);
}

std::vector<std::string> ids(const std::vector<IslandItem>& items) {
  std::vector<std::string> out;
  for (const IslandItem& i : items) out.push_back(i.id);
  return out;
}

TEST(SchedulerLayout, NothingShownGivesTheEmptyLayout) {
  EXPECT_TRUE(Scheduler::layout({}, kNow, {}, {}, std::nullopt).isEmpty());
  const auto layout = Scheduler::layout({makeRecord({.id = "a", .state = SessionState::idle}),
                                         makeRecord({.id = "b", .state = SessionState::ended})},
                                        kNow, {}, {}, std::nullopt);
  EXPECT_TRUE(layout.isEmpty());
  EXPECT_EQ(layout, IslandLayout::empty());
}

std::vector<SessionRecord> fiveRecords() {
  return {makeRecord({.id = "done", .state = SessionState::done, .age = 1}),
          makeRecord({.id = "working", .silence = 5}),
          makeRecord({.id = "failed", .state = SessionState::failed}),
          makeRecord({.id = "awaiting", .state = SessionState::awaiting, .age = 30}),
          makeRecord({.id = "stale", .silence = 700}),
          makeRecord({.id = "idle", .state = SessionState::idle})};
}

TEST(SchedulerLayout, MostUrgentIsPrimaryThenBubblesThenOverflow) {
  const auto layout = Scheduler::layout(fiveRecords(), kNow, {}, {}, std::nullopt);
  ASSERT_TRUE(layout.primary);
  EXPECT_EQ(layout.primary->id, "claude-awaiting");
  EXPECT_EQ(ids(layout.bubbles),
            (std::vector<std::string>{"claude-failed", "claude-working", "claude-stale"}));
  EXPECT_EQ(ids(layout.overflow), std::vector<std::string>{"claude-done"});

  const auto noBubbles =
      Scheduler::layout(fiveRecords(), kNow, {.maxBubbles = 0}, {}, std::nullopt);
  EXPECT_TRUE(noBubbles.bubbles.empty());
  EXPECT_EQ(noBubbles.overflow.size(), 4u);
}

TEST(SchedulerLayout, EqualItemsKeepTheirGivenOrder) {
  const std::vector<SessionRecord> records = {makeRecord({.id = "1", .silence = 3}),
                                              makeRecord({.id = "2", .silence = 3}),
                                              makeRecord({.id = "3", .silence = 3})};
  const auto layout = Scheduler::layout(records, kNow, {}, {}, std::nullopt);
  EXPECT_EQ(layout.primary->id, "claude-1");
  EXPECT_EQ(ids(layout.bubbles), (std::vector<std::string>{"claude-2", "claude-3"}));
}

TEST(SchedulerLayout, PickStandsUntilSomethingMoreUrgentBeginsAfterIt) {
  const double pickedAt = kNow - 20;
  const SessionRecord working = makeRecord({.id = "w", .age = 100, .silence = 50});
  const ManualPick pick{working.key(), working.stateSince, pickedAt};
  struct Case {
    const char* name;
    RecordSpec other;
    const char* primary;
  };
  const Case cases[] = {
      {"awaiting began before the pick",
       {.id = "a", .state = SessionState::awaiting, .age = 30},
       "claude-w"},
      {"awaiting began at the pick",
       {.id = "a", .state = SessionState::awaiting, .age = 20},
       "claude-w"},
      {"awaiting began after the pick",
       {.id = "a", .state = SessionState::awaiting, .age = 10},
       "claude-a"},
      {"same rank began after the pick", {.id = "b", .age = 1, .silence = 0}, "claude-w"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto layout = Scheduler::layout({makeRecord(c.other), working}, kNow, {}, {}, pick);
    ASSERT_TRUE(layout.primary);
    EXPECT_EQ(layout.primary->id, c.primary);
    EXPECT_EQ(layout.bubbles.size(), 1u);
  }
}

TEST(SchedulerLayout, PickOfAChangedOrHiddenRecordHasNoEffect) {
  const SessionRecord working = makeRecord({.id = "w", .age = 100, .silence = 50});
  const SessionRecord failed = makeRecord({.id = "f", .state = SessionState::failed, .age = 200});
  const ManualPick moved{working.key(), working.stateSince - 1, kNow - 20};
  EXPECT_EQ(Scheduler::layout({working, failed}, kNow, {}, {}, moved).primary->id, "claude-f");

  SessionRecord ended = working;
  ended.state = SessionState::ended;
  const ManualPick gone{working.key(), working.stateSince, kNow - 20};
  const auto layout = Scheduler::layout({ended, failed}, kNow, {}, {}, gone);
  EXPECT_EQ(layout.primary->id, "claude-f");
  EXPECT_TRUE(layout.bubbles.empty());
}

}  // namespace
}  // namespace tobrisk
