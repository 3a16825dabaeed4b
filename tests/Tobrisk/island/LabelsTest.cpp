#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ScopedLanguage.h"
#include "TestSupport.h"
#include "island/Labels.h"
#include "app/Preferences.h"

namespace tobrisk {
namespace {

using test::ScopedLanguage;

struct Item {
  Source source = Source::claude;
  DisplayState display = DisplayState::working;
  std::optional<std::string> tool = std::nullopt;
  std::optional<std::string> lastEvent = std::nullopt;
  std::optional<std::string> summary = std::nullopt;
  std::optional<std::string> title = std::nullopt;
  std::string cwd = "/Users/me/shop";
};

IslandItem make(const Item& spec) {
  SessionRecord record(spec.source, "s1", spec.cwd, 1700000000);
  record.tool = spec.tool;
  record.lastEvent = spec.lastEvent;
  record.summary = spec.summary;
  record.title = spec.title;
  return IslandItem{record, spec.display, false, record.key()};
}

std::string describe(const Item& spec) {
  return std::string(rawValue(spec.source)) + "/" + std::string(rawValue(spec.display)) +
         " tool=" + spec.tool.value_or("-") + " event=" + spec.lastEvent.value_or("-") +
         " summary=" + spec.summary.value_or("-") + " title=" + spec.title.value_or("-");
}

// The Chinese text of an English key, filled in as tr() would.
template <typename... Args>
std::string zh(std::string_view english, Args&&... args) {
  const TrArgument arguments[] = {TrArgument(std::forward<Args>(args))..., TrArgument("")};
  EXPECT_NE(L10n::zh().find(english), L10n::zh().end()) << "not in the table: " << english;
  return L10n::format(L10n::lookup(english, AppLanguage::zh),
                      std::span<const TrArgument>(arguments, sizeof...(Args)));
}

TEST(Labels, KindsCompareTheWholeToolAndTheSource) {
  enum : unsigned {
    clip = 1,
    alert = 2,
    usage = 4,
    changes = 8,
    pr = 16,
    conflict = 32,
    deploy = 64,
    gitOp = 128
  };
  struct Case {
    Source source;
    std::optional<std::string> tool;
    unsigned kinds;
  };
  const Case cases[] = {
      {Source::git, std::nullopt, gitOp},
      {Source::git, "Committed", gitOp},
      {Source::git, "Clipboard", clip | gitOp},
      {Source::git, "clipboard", gitOp},
      {Source::git, "Alert", alert | gitOp},
      {Source::git, "Usage", usage | gitOp},
      {Source::git, "Changes", changes | gitOp},
      {Source::git, "PR", pr},
      {Source::git, "Conflict", conflict},
      {Source::git, "CI", 0},
      {Source::git, "Deploy", deploy},
      {Source::build, "Deploy", deploy},
      {Source::service, "Deploy", 0},
      {Source::build, "Clipboard", 0},
      {Source::claude, "Alert", 0},
  };
  for (const Case& c : cases) {
    const IslandItem item = make({.source = c.source, .tool = c.tool});
    SCOPED_TRACE(describe({.source = c.source, .tool = c.tool}));
    EXPECT_EQ(Labels::isClipboard(item), (c.kinds & clip) != 0);
    EXPECT_EQ(Labels::isAlert(item), (c.kinds & alert) != 0);
    EXPECT_EQ(Labels::isUsage(item), (c.kinds & usage) != 0);
    EXPECT_EQ(Labels::isChanges(item), (c.kinds & changes) != 0);
    EXPECT_EQ(Labels::isPullRequest(item), (c.kinds & pr) != 0);
    EXPECT_EQ(Labels::isConflict(item), (c.kinds & conflict) != 0);
    EXPECT_EQ(Labels::isDeployment(item), (c.kinds & deploy) != 0);
    EXPECT_EQ(Labels::isGitOperation(item), (c.kinds & gitOp) != 0);
  }
}

struct TextCase {
  Item item;
  std::string headline, word;
};

using D = DisplayState;
using S = Source;

// Each rule of both texts once, in English.
const TextCase englishCases[] = {
    // Cards decide before the display state.
    {{.source = S::git, .display = D::done, .tool = "Alert", .lastEvent = "fail", .title = "tests"},
     "tests",
     "tests"},
    {{.source = S::git, .display = D::failed, .tool = "Alert"}, "", ""},
    {{.source = S::git, .display = D::done, .tool = "Clipboard", .lastEvent = "trace"},
     "Trace",
     "Trace"},
    {{.source = S::git, .display = D::done, .tool = "Clipboard", .lastEvent = "json"},
     "JSON",
     "JSON"},
    {{.source = S::git, .display = D::done, .tool = "Clipboard", .lastEvent = "color"},
     "Color",
     "Color"},
    {{.source = S::git, .display = D::done, .tool = "Clipboard", .lastEvent = "secret"}, "", ""},
    {{.source = S::git, .display = D::done, .tool = "Usage", .summary = "95"}, "95% used", "95%"},
    {{.source = S::git, .display = D::done, .tool = "Usage", .summary = "100"},
     "Limit reached",
     "Used up"},
    {{.source = S::git, .display = D::done, .tool = "Usage", .summary = "reset"},
     "Available again",
     "Restored"},
    {{.source = S::git, .display = D::done, .tool = "Usage"}, "% used", "%"},
    {{.source = S::git, .display = D::done, .tool = "Changes", .summary = "Edited 3 files +12 −4"},
     "Changes this turn",
     "Edited 3 files +12 −4"},
    {{.source = S::git, .display = D::done, .tool = "Changes"},
     "Changes this turn",
     "Changes this turn"},
    // Updates: the name defaults to the app's.
    {{.source = S::update,
      .display = D::working,
      .lastEvent = "downloading",
      .title = "Tobrisk 2.1"},
     "Downloading Tobrisk 2.1",
     "Downloading"},
    {{.source = S::update, .display = D::working, .lastEvent = "extracting"},
     "Preparing Tobrisk",
     "Preparing"},
    {{.source = S::update, .display = D::awaiting, .lastEvent = "ready"},
     "Tobrisk is ready to install",
     "Restart"},
    {{.source = S::update, .display = D::working, .lastEvent = "installing"},
     "Installing Tobrisk",
     "Installing"},
    {{.source = S::update, .display = D::awaiting}, "Tobrisk is available", "View update"},
    // Pull requests, every event.
    {{.source = S::git, .display = D::done, .tool = "PR", .lastEvent = "reviewRequested"},
     "Review requested",
     "Review"},
    {{.source = S::git, .display = D::done, .tool = "PR", .lastEvent = "changesRequested"},
     "Changes requested",
     "Changes"},
    {{.source = S::git, .display = D::done, .tool = "PR", .lastEvent = "mentioned"},
     "You were mentioned",
     "Mention"},
    {{.source = S::git, .display = D::done, .tool = "PR", .lastEvent = "assigned"},
     "Assigned to you",
     "Assigned"},
    {{.source = S::git, .display = D::done, .tool = "PR", .lastEvent = "approved"},
     "Pull request approved",
     "Approved"},
    {{.source = S::git, .display = D::done, .tool = "PR", .lastEvent = "merged"},
     "Pull request merged",
     "Merged"},
    {{.source = S::git, .display = D::done, .tool = "PR", .lastEvent = "closed"},
     "Pull request closed",
     "Closed"},
    {{.source = S::git, .display = D::done, .tool = "PR", .lastEvent = "Merged"},
     "New activity",
     "Activity"},
    {{.source = S::git, .display = D::failed, .tool = "PR"}, "New activity", "Activity"},
    // Conflicts.
    {{.source = S::git, .display = D::failed, .tool = "Conflict", .lastEvent = "rebase"},
     "Rebase stopped by conflicts",
     "Conflict"},
    {{.source = S::git, .display = D::failed, .tool = "Conflict", .lastEvent = "cherry-pick"},
     "Cherry-pick has conflicts",
     "Conflict"},
    {{.source = S::git, .display = D::failed, .tool = "Conflict", .lastEvent = "revert"},
     "Revert has conflicts",
     "Conflict"},
    {{.source = S::git, .display = D::failed, .tool = "Conflict"},
     "Merge has conflicts",
     "Conflict"},
    // Xcode results only once finished; a running one reads as any build.
    {{.source = S::build, .display = D::failed, .lastEvent = "xcode-test"},
     "Tests failed",
     "Failed"},
    {{.source = S::build, .display = D::done, .lastEvent = "xcode-test"}, "Tests passed", "Done"},
    {{.source = S::build, .display = D::failed, .lastEvent = "xcode-build"},
     "Build failed",
     "Failed"},
    {{.source = S::build, .display = D::done, .lastEvent = "xcode"}, "Build succeeded", "Done"},
    {{.source = S::build, .display = D::working, .lastEvent = "xcode-test"}, "Running", "Running"},
    // Deployments of either source.
    {{.source = S::build, .display = D::working, .tool = "Deploy"}, "Deploying", "Deploying"},
    {{.source = S::git, .display = D::done, .tool = "Deploy"}, "Deployed", "Live"},
    {{.source = S::git, .display = D::failed, .tool = "Deploy"}, "Deploy failed", "Failed"},
    {{.source = S::git, .display = D::stale, .tool = "Deploy"}, "Deploying", "Deploying"},
    // By display state.
    {{.source = S::claude, .display = D::awaiting, .tool = "AskUserQuestion"},
     "Waiting for approval",
     "Answer"},
    {{.source = S::codex, .display = D::awaiting, .tool = "Bash"},
     "Waiting for approval",
     "Approve"},
    {{.source = S::build, .display = D::awaiting}, "Waiting for approval", "Approve"},
    {{.source = S::build, .display = D::failed, .tool = "npm"}, "Command failed", "Failed"},
    {{.source = S::git, .display = D::failed, .tool = "CI"}, "CI failed", "CI failed"},
    {{.source = S::service, .display = D::failed}, "Service down", "Down"},
    {{.source = S::kimi, .display = D::failed}, "Turn failed", "Failed"},
    {{.source = S::service, .display = D::working, .tool = "Bash"}, "Port in use", "Listening"},
    {{.source = S::git, .display = D::working, .tool = "CI"}, "CI running", "CI running"},
    {{.source = S::claude, .display = D::working, .tool = "MultiEdit"}, "Running Edit", "Edit"},
    {{.source = S::codex, .display = D::working, .tool = "mcp__github__create_issue"},
     "Running MCP",
     "MCP"},
    {{.source = S::build, .display = D::working, .tool = "cargo"}, "Running cargo", "cargo"},
    {{.source = S::claude, .display = D::working}, "Thinking", "Thinking"},
    {{.source = S::build, .display = D::working}, "Running", "Running"},
    {{.source = S::grok, .display = D::compacting}, "Compacting context", "Compacting"},
    {{.source = S::pi, .display = D::stale, .tool = "Read"},
     "No response for a while",
     "No response"},
    {{.source = S::build, .display = D::done}, "Command finished", "Done"},
    {{.source = S::service, .display = D::done}, "Service is back", "Back up"},
    {{.source = S::git, .display = D::done, .tool = "Pushed"}, "Pushed", "Pushed"},
    {{.source = S::git, .display = D::done}, "Updated", "Updated"},
    {{.source = S::git, .display = D::done, .tool = "CI"}, "CI passed", "CI passed"},
    {{.source = S::copilot, .display = D::done, .tool = "Edit"}, "Finished", "Done"},
};

TEST(Labels, HeadlineAndStateWordFollowTheFirstRuleThatApplies) {
  for (const TextCase& c : englishCases) {
    SCOPED_TRACE(describe(c.item));
    const IslandItem item = make(c.item);
    EXPECT_EQ(Labels::headline(item), c.headline);
    EXPECT_EQ(Labels::stateWord(item), c.word);
  }
}

TEST(Labels, FixedTextsSpeakChineseAndRecordTextsStayAsWritten) {
  ScopedLanguage language(AppLanguage::zh);
  const TextCase cases[] = {
      {{.source = S::git, .display = D::done, .tool = "Usage", .summary = "95"},
       zh("%@ used", "95%"),
       "95%"},
      {{.source = S::git, .display = D::done, .tool = "Clipboard", .lastEvent = "json"},
       "JSON",
       "JSON"},
      {{.source = S::git, .display = D::done, .tool = "Changes", .summary = "+12 −4"},
       zh("Changes this turn"),
       "+12 −4"},
      {{.source = S::git, .display = D::done, .tool = "Alert", .title = "Deploy"},
       "Deploy",
       "Deploy"},
      {{.source = S::update, .display = D::awaiting, .lastEvent = "ready"},
       zh("%@ is ready to install", "Tobrisk"),
       zh("Restart")},
      {{.source = S::git, .display = D::done, .tool = "PR", .lastEvent = "merged"},
       zh("Pull request merged"),
       zh("Merged")},
      {{.source = S::git, .display = D::done, .tool = "Committed"},
       zh("Committed"),
       zh("Committed")},
      {{.source = S::git, .display = D::done}, zh("Updated"), zh("Updated")},
      {{.source = S::claude, .display = D::working, .tool = "Bash"},
       zh("Running %@", "Bash"),
       "Bash"},
      {{.source = S::claude, .display = D::awaiting, .tool = "AskUserQuestion"},
       zh("Waiting for approval"),
       zh("Answer")},
      {{.source = S::service, .display = D::done}, zh("Service is back"), zh("Back up")},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(describe(c.item));
    const IslandItem item = make(c.item);
    EXPECT_EQ(Labels::headline(item), c.headline);
    EXPECT_EQ(Labels::stateWord(item), c.word);
  }
  EXPECT_EQ(Labels::headline(
                make({.source = S::git, .display = D::done, .tool = "Usage", .summary = "95"})),
            "已使用 95%");
}

TEST(Labels, AccessibilityPutsTheTitleFirstAndTheSummaryLast) {
  const IslandItem full = make({.source = S::claude,
                                .display = D::awaiting,
                                .tool = "Bash",
                                .summary = "npm test",
                                .title = "Fix the cart"});
  EXPECT_EQ(Labels::accessibility(full), "Fix the cart, " + std::string(displayName(S::claude)) +
                                             ", shop, Waiting for approval, npm test");

  const IslandItem bare = make({.source = S::build, .display = D::done, .cwd = "/srv/app/"});
  EXPECT_EQ(Labels::accessibility(bare),
            std::string(displayName(S::build)) + ", app, Command finished");

  ScopedLanguage language(AppLanguage::zh);
  EXPECT_EQ(Labels::accessibility(bare),
            std::string(displayName(S::build)) + ", app, " + zh("Command finished"));
}

TEST(Labels, ChangeCountsOnlyFromTheNumbersThatEndTheSummary) {
  struct Case {
    Item item;
    std::optional<Labels::ChangeCounts> counts;
  };
  auto changes = [](std::string summary) {
    return Item{.source = S::git, .display = D::done, .tool = "Changes", .summary = summary};
  };
  const Case cases[] = {
      {changes("+12 −4"), Labels::ChangeCounts{12, 4}},
      {changes("Edited 3 files in café +12 −4"), Labels::ChangeCounts{12, 4}},
      {changes("+1 −2 and +30 −0"), Labels::ChangeCounts{30, 0}},
      {changes("+12 -4"), std::nullopt},             // an ASCII hyphen is no minus sign
      {changes("+12 −4 in 3 files"), std::nullopt},  // words after the numbers
      {changes("+12 − 4"), std::nullopt},
      {changes("+１２ −4"), std::nullopt},  // fullwidth digits match but are no decimal number
      {changes("+99999999999999999999 −4"), std::nullopt},  // does not fit
      {changes(""), std::nullopt},
      {Item{.source = S::git, .display = D::done, .tool = "Changes"}, std::nullopt},
      {Item{.source = S::git, .display = D::done, .tool = "Usage", .summary = "+12 −4"},
       std::nullopt},
      {Item{.source = S::build, .display = D::done, .tool = "Changes", .summary = "+12 −4"},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.item));
    EXPECT_EQ(Labels::changeCounts(make(c.item)), c.counts);
  }
  // Bytes that are not UTF-8 (a hand-edited record) are read, not trusted.
  EXPECT_EQ(Labels::changeCounts(make(changes("\xff\xfe +7 −1"))), (Labels::ChangeCounts{7, 1}));
}

TEST(Labels, IconSourceIsTheAgentAChangeOrUsageCardIsAbout) {
  struct Case {
    Item item;
    Source icon;
  };
  const Case cases[] = {
      {{.source = S::git, .tool = "Changes", .lastEvent = "codex"}, S::codex},
      {{.source = S::git, .tool = "Usage", .lastEvent = "grok"}, S::grok},
      {{.source = S::git, .tool = "Usage", .lastEvent = "Claude"}, S::git},
      {{.source = S::git, .tool = "Usage"}, S::git},
      {{.source = S::git, .tool = "PR", .lastEvent = "codex"}, S::git},
      {{.source = S::qwen, .tool = "Changes", .lastEvent = "codex"}, S::qwen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.item));
    EXPECT_EQ(Labels::iconSource(make(c.item)), c.icon);
  }
}

TEST(Labels, ElapsedTruncatesToWholeSecondsAndNeverGoesNegative) {
  struct Case {
    double since, now;
    std::string_view text;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {1000, 1059, "0:59"},
      {1000, 1059.999, "0:59"},
      {1000, 1060, "1:00"},
      {1000, 4599, "59:59"},
      {1000, 4600, "1:00:00"},
      {0, 3725, "1:02:05"},
      {0, 90061, "25:01:01"},
      {2000, 1000, "0:00"},
      {1000, 1000, "0:00"},
      {nan, 1000, "0:00"},
      {0, inf, "2500000000000:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.now - c.since));
    EXPECT_EQ(Labels::elapsed(c.since, c.now), c.text);
  }
  ScopedLanguage language(AppLanguage::zh);
  EXPECT_EQ(Labels::elapsed(0, 3725), "1:02:05");
}

TEST(Labels, WindowNamesByLength) {
  struct Case {
    std::int64_t minutes;
    std::string_view english;
  };
  const Case cases[] = {{300, "5-hour limit"},    {1440, "Daily limit"},
                        {10080, "Weekly limit"},  {40320, "Monthly limit"},
                        {44640, "Monthly limit"}, {44641, "44641-minute limit"},
                        {90, "90-minute limit"},  {1, "1-minute limit"},
                        {0, "Usage limit"},       {-5, "Usage limit"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minutes);
    UsageWindow window;
    window.minutes = c.minutes;
    EXPECT_EQ(Labels::windowName(window), c.english);
  }
  ScopedLanguage language(AppLanguage::zh);
  UsageWindow window;
  window.minutes = 10080;
  EXPECT_EQ(Labels::windowName(window), zh("Weekly limit"));
  window.minutes = 90;
  EXPECT_EQ(Labels::windowName(window), zh("%lld-minute limit", 90));
  window.minutes = 0;
  EXPECT_EQ(Labels::windowName(window), zh("Usage limit"));
}

// Qt writes the narrow no-break space of the locale data before AM/PM; compare as plain spaces.
std::string plainSpaces(std::string text) {
  for (std::string_view space : {"\u202f", "\u00a0"}) {
    for (std::size_t at; (at = text.find(space)) != std::string::npos;)
      text.replace(at, space.size(), " ");
  }
  return text;
}

TEST(Labels, ResetTextIsATimeOfDayWithTheWeekdayWhenNotToday) {
  const QTimeZone utc = QTimeZone::utc();
  const double now = 1704189600;      // Tue 2024-01-02 10:00:00 UTC
  const double sameDay = 1704207930;  // Tue 15:05:30
  const double nextDay = 1704272820;  // Wed 2024-01-03 09:07:00
  struct Case {
    double reset;
    AppLanguage language;
    std::string_view text;
  };
  const Case cases[] = {
      {sameDay, AppLanguage::en, "3:05 PM"},          {nextDay, AppLanguage::en, "Wed 9:07 AM"},
      {now - 86400, AppLanguage::en, "Mon 10:00 AM"}, {sameDay, AppLanguage::zh, "15:05"},
      {nextDay, AppLanguage::zh, "周三 09:07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(plainSpaces(Labels::resetText(c.reset, now, c.language, utc)), c.text);
  }

  // The calendar day is the zone's: 21:00 and 23:30 UTC are on two days two hours east.
  const double evening = 1704229200;  // Tue 21:00 UTC
  EXPECT_EQ(plainSpaces(Labels::resetText(evening + 9000, evening, AppLanguage::en, utc)),
            "11:30 PM");
  EXPECT_EQ(
      plainSpaces(Labels::resetText(evening + 9000, evening, AppLanguage::en, QTimeZone(2 * 3600))),
      "Wed 1:30 AM");

  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(Labels::resetText(nan, now, AppLanguage::en, utc), "");
  EXPECT_EQ(Labels::resetText(1e300, now, AppLanguage::en, utc), "");
}

TEST(Labels, ResetTextFollowsTheLanguageSetting) {
  const double now = 1704189600;
  const double threeDaysOn = now + 3 * 86400 + 60;  // another day in every time zone
  {
    ScopedLanguage language(AppLanguage::zh);
    EXPECT_NE(Labels::resetText(threeDaysOn, now).find("周"), std::string::npos);
  }
  ScopedLanguage language(AppLanguage::en);
  const std::string english = Labels::resetText(threeDaysOn, now);
  EXPECT_EQ(english.find("周"), std::string::npos);
  EXPECT_NE(english.find(':'), std::string::npos);
}

}  // namespace
}  // namespace tobrisk
