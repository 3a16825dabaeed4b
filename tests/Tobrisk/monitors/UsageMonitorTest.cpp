#include <gtest/gtest.h>

#include <ctime>

#include "activity/ClaudeUsage.h"
#include "FakeHttpClient.h"
#include "activity/GrokUsage.h"
#include "ManualMainLoop.h"
#include "TestSupport.h"
#include "monitors/UsageMonitor.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::ScopedTempDir;

const std::string claudeURL(ClaudeOAuthUsage::usageURL);
const std::string grokURL(GrokUsage::billingURL);

std::string iso(double seconds) {
  std::time_t whole = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&whole, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::string limit(double percent, double resetsAt) {
  return R"({"used_percent":)" + std::to_string(percent) + R"(,"window_minutes":300,"resets_at":)" +
         std::to_string(static_cast<long>(resetsAt)) + "}";
}

// A user's home with the agents' files, a loop whose clock moves only when told, and a web client
// that answers from a table.
class UsageMonitorTest : public ::testing::Test {
 protected:
  UsageMonitorTest() : home_("HOME", dir_.path().string()) { recreate(); }

  // A new monitor with a new client, as after a restart of the app.
  void recreate() {
    monitor_.reset();
    auto http = std::make_unique<test::FakeHttpClient>(loop_);
    http_ = http.get();
    monitor_ = std::make_unique<UsageMonitor>(loop_, std::move(http));
    monitor_->onChange = [this] { ++changes_; };
  }

  UsageMonitor& monitor() { return *monitor_; }
  double start() const { return 1'700'000'000.0; }

  // Until the poll in flight has landed.
  void settle() {
    ASSERT_TRUE(loop_.runUntil([&] { return !monitor_->reading(); }));
  }
  // Moves the clock on poll by poll.
  void step(double seconds) {
    for (double moved = 0; moved < seconds; moved += UsageMonitor::pollInterval) {
      loop_.advance(UsageMonitor::pollInterval);
      settle();
    }
  }
  void enable(bool codex, bool claude, bool grok) {
    monitor().configure(true, codex, claude, grok);
    settle();
  }

  void writeCodex(double primary, double resetsAt, std::optional<double> secondary = {}) {
    std::string limits = R"("primary":)" + limit(primary, resetsAt);
    if (secondary) limits += R"(,"secondary":)" + limit(*secondary, resetsAt + 86400);
    test::writeFile(dir_.path() / ".codex/sessions/2025/06/01/rollout-a.jsonl",
                    R"({"type":"event_msg","payload":{"type":"token_count","rate_limits":{)" +
                        limits + "}}}\n");
  }
  void writeClaudeSignIn(const std::string& token, double expiresAt) {
    test::writeFile(dir_.path() / ".claude/.credentials.json",
                    R"({"claudeAiOauth":{"accessToken":")" + token + R"(","expiresAt":)" +
                        std::to_string(static_cast<long long>(expiresAt * 1000)) + "}}");
  }
  void writeGrokSignIn(const std::string& token, double expiresAt) {
    test::writeFile(dir_.path() / ".grok/auth.json", R"({"https://auth.x.ai::u":{"key":")" + token +
                                                         R"(","expires_at":")" + iso(expiresAt) +
                                                         R"("}})");
  }
  static std::string claudeAnswer(double fiveHour, double resetsAt) {
    return R"({"five_hour":{"utilization":)" + std::to_string(fiveHour) + R"(,"resets_at":")" +
           iso(resetsAt) + R"("}})";
  }
  static std::string grokAnswer(double percent, double end) {
    return R"({"config":{"creditUsagePercent":)" + std::to_string(percent) +
           R"(,"currentPeriod":{"start":"2023-11-01T00:00:00Z","end":")" + iso(end) + R"("}}})";
  }

  std::vector<std::string> summaries() const {
    std::vector<std::string> list;
    for (const SessionRecord& r : monitor_->records())
      list.push_back(r.sessionID + " " + r.summary.value_or("") + " " +
                     std::string(rawValue(r.state)));
    return list;
  }

  ScopedTempDir dir_;
  ScopedEnv home_;
  test::ManualMainLoop loop_;
  test::FakeHttpClient* http_ = nullptr;
  std::unique_ptr<UsageMonitor> monitor_;
  int changes_ = 0;
};

using Summaries = std::vector<std::string>;

TEST_F(UsageMonitorTest, CodexWindowRisingThroughTheStagesReplacesItsRecord) {
  const double resets = start() + 3 * 3600;
  writeCodex(70, resets);
  enable(true, false, false);
  EXPECT_TRUE(monitor().records().empty());
  EXPECT_EQ(changes_, 0);

  writeCodex(85, resets);
  step(30);
  ASSERT_EQ(monitor().records().size(), 1u);
  const SessionRecord& record = monitor().records()[0];
  SessionRecord expected(Source::git, "usage-codex.primary", "", loop_.now());
  expected.state = SessionState::done;
  expected.tool = "Usage";
  expected.lastEvent = "codex";
  expected.summary = "80";
  EXPECT_EQ(record, expected);
  EXPECT_EQ(monitor().windows().at("usage-codex.primary").usedPercent, 85);
  EXPECT_EQ(changes_, 1);

  writeCodex(96, resets);
  step(30);
  EXPECT_EQ(summaries(), Summaries{"usage-codex.primary 95 done"});
  EXPECT_EQ(changes_, 2);
  // Nothing but the files was asked.
  EXPECT_TRUE(http_->sent.empty());
}

TEST_F(UsageMonitorTest, UsedUpWindowOutlivesOthersUntilItsResetWhichThenExpires) {
  const double resets = start() + 2500;
  writeCodex(100, resets, 50);
  enable(true, false, false);
  EXPECT_EQ(summaries(), Summaries{"usage-codex.primary 100 failed"});

  writeCodex(100, resets, 85);
  step(30);
  // Insertion order, not key order.
  EXPECT_EQ(summaries(),
            (Summaries{"usage-codex.primary 100 failed", "usage-codex.secondary 80 done"}));

  step(UsageMonitor::recordLifetime);
  EXPECT_EQ(summaries(), Summaries{"usage-codex.primary 100 failed"});
  EXPECT_EQ(monitor().windows().size(), 1u);
  EXPECT_EQ(monitor().windows().count("usage-codex.primary"), 1u);

  // The log still says 100 per cent, but of a window that has started over.
  while (loop_.now() <= resets) step(30);
  EXPECT_EQ(summaries(), Summaries{"usage-codex.primary reset done"});

  const int before = changes_;
  step(UsageMonitor::recordLifetime);
  EXPECT_TRUE(monitor().records().empty());
  EXPECT_TRUE(monitor().windows().empty());
  EXPECT_EQ(changes_, before + 1);
}

TEST_F(UsageMonitorTest, FirstPollAfterEnablingAnnouncesOnlyUsedUpWindows) {
  struct Case {
    double percent;
    Summaries records;
  };
  const Case cases[] = {{90, {}}, {99.9, {"usage-codex.primary 100 failed"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    writeCodex(c.percent, loop_.now() + 3600);
    enable(true, false, false);
    EXPECT_EQ(summaries(), c.records);
    monitor().configure(false, true, false, false);
  }
}

TEST_F(UsageMonitorTest, DisablingDropsTheRecordsAndStartsTheStagesAfresh) {
  const double resets = start() + 3600;
  writeCodex(70, resets);
  enable(true, false, false);
  writeCodex(85, resets);
  step(30);
  ASSERT_EQ(monitor().records().size(), 1u);
  const int before = changes_;

  monitor().configure(false, true, false, false);
  EXPECT_TRUE(monitor().records().empty());
  EXPECT_TRUE(monitor().windows().empty());
  EXPECT_EQ(changes_, before + 1);
  EXPECT_EQ(loop_.pendingTimers(), 0u);
  step(60);
  EXPECT_EQ(changes_, before + 1);

  // A window already past 80 when the monitor comes back is the new baseline.
  writeCodex(90, resets);
  enable(true, false, false);
  step(60);
  EXPECT_TRUE(monitor().records().empty());
  EXPECT_EQ(loop_.lastTolerance(), UsageMonitor::pollTolerance);
}

TEST_F(UsageMonitorTest, ClaudeIsAskedWithItsSignInAndLeftAloneForFifteenMinutesAfter429) {
  writeClaudeSignIn("tok-1", start() + 86400);
  http_->answers[claudeURL] = {429, ""};
  enable(false, true, false);
  ASSERT_EQ(http_->sent.size(), 1u);
  const UsageRequest& request = http_->sent[0].request;
  EXPECT_EQ(request.url, claudeURL);
  EXPECT_EQ(http_->sent[0].timeout, UsageMonitor::requestTimeout);
  using Headers = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(request.headers, (Headers{{"Authorization", "Bearer tok-1"},
                                      {"Accept", "application/json"},
                                      {"anthropic-beta", "oauth-2025-04-20"},
                                      {"User-Agent", "Tobrisk"}}));

  http_->answers[claudeURL] = {200, claudeAnswer(100, start() + 7200)};
  step(UsageMonitor::claudeBlock - 30);
  EXPECT_EQ(http_->count(claudeURL), 1);
  EXPECT_TRUE(monitor().records().empty());
  step(30);
  EXPECT_EQ(http_->count(claudeURL), 2);
  ASSERT_EQ(summaries(), Summaries{"usage-claude.five_hour 100 failed"});
  EXPECT_EQ(monitor().records()[0].lastEvent, "claude");
}

TEST_F(UsageMonitorTest, GrokIsAskedEveryFiveMinutesAndKeepsItsWindowWhenAnAskFails) {
  writeGrokSignIn("xai-1", start() + 86400);
  http_->answers[grokURL] = {200, grokAnswer(100, start() + 86400)};
  enable(false, false, true);
  ASSERT_EQ(http_->sent.size(), 1u);
  EXPECT_EQ(http_->sent[0].request, GrokUsage::request("xai-1"));
  EXPECT_EQ(summaries(), Summaries{"usage-grok.credits 100 failed"});
  EXPECT_EQ(monitor().records()[0].lastEvent, "grok");

  step(UsageMonitor::askInterval - 30);
  EXPECT_EQ(http_->count(grokURL), 1);
  http_->answers[grokURL] = {500, grokAnswer(10, start() + 86400)};
  step(30);
  EXPECT_EQ(http_->count(grokURL), 2);
  // The failure changes no stage: no reset.
  EXPECT_EQ(summaries(), Summaries{"usage-grok.credits 100 failed"});
}

TEST_F(UsageMonitorTest, AnswersOtherThanSuccessGiveNoWindows) {
  // Redirects are not followed: their status is a failure like any other.
  for (long status : {301L, 302L, 401L, 500L}) {
    SCOPED_TRACE(status);
    recreate();
    writeClaudeSignIn("tok", start() + 86400);
    writeGrokSignIn("xai", start() + 86400);
    http_->answers[claudeURL] = {status, claudeAnswer(100, start() + 7200)};
    http_->answers[grokURL] = {status, grokAnswer(100, start() + 86400)};
    enable(false, true, true);
    EXPECT_EQ(http_->sent.size(), 2u);
    EXPECT_TRUE(monitor().records().empty());
  }
}

TEST_F(UsageMonitorTest, NoUsableSignInMeansNoRequest) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    bool claude, grok;
  };
  const Case cases[] = {
      {"no files", [] {}, true, true},
      {"expired sign-ins",
       [&] {
         writeClaudeSignIn("old", start() + 10);
         writeGrokSignIn("old", start() + 10);
       },
       true, true},
      {"signed in but both agents off",
       [&] {
         writeClaudeSignIn("tok", start() + 86400);
         writeGrokSignIn("xai", start() + 86400);
       },
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_.path() / ".claude");
    fs::remove_all(dir_.path() / ".grok");
    c.prepare();
    enable(true, c.claude, c.grok);
    step(UsageMonitor::askInterval);
    EXPECT_TRUE(http_->sent.empty());
    monitor().configure(false, true, false, false);
  }
}

TEST_F(UsageMonitorTest, ResultLandingAfterDisablingIsDropped) {
  writeClaudeSignIn("tok", start() + 86400);
  http_->answers[claudeURL] = {200, claudeAnswer(100, start() + 7200)};
  http_->hold = true;
  monitor().configure(true, false, true, false);
  ASSERT_TRUE(loop_.runUntil([&] { return http_->sent.size() == 1; }));
  // One poll at a time.
  loop_.advance(UsageMonitor::pollInterval);
  EXPECT_EQ(http_->sent.size(), 1u);
  EXPECT_TRUE(monitor().reading());

  monitor().configure(false, false, true, false);
  http_->release();
  settle();
  EXPECT_TRUE(monitor().records().empty());
  EXPECT_EQ(changes_, 0);
}

TEST_F(UsageMonitorTest, SwitchingClaudeOffKeepsItsRecordsButForgetsItsWindows) {
  writeCodex(10, start() + 3600);
  writeClaudeSignIn("tok", start() + 86400);
  http_->answers[claudeURL] = {200, claudeAnswer(100, start() + 7200)};
  enable(true, true, false);
  ASSERT_EQ(summaries(), Summaries{"usage-claude.five_hour 100 failed"});

  // Claude goes off with an answer in flight: the answer is not taken either.
  step(UsageMonitor::askInterval - UsageMonitor::pollInterval);
  http_->hold = true;
  loop_.advance(UsageMonitor::pollInterval);
  ASSERT_TRUE(loop_.runUntil([&] { return http_->sent.size() == 2; }));
  monitor().configure(true, true, false, false);
  http_->answers[claudeURL] = {200, claudeAnswer(50, start() + 7200)};
  http_->release();
  settle();
  step(UsageMonitor::recordLifetime + UsageMonitor::askInterval);
  EXPECT_EQ(http_->sent.size(), 2u);
  // No further event arrives for the window, so its used-up record stays until the monitor stops.
  EXPECT_EQ(summaries(), Summaries{"usage-claude.five_hour 100 failed"});
  monitor().configure(false, true, false, false);
  EXPECT_TRUE(monitor().records().empty());
}

TEST_F(UsageMonitorTest, MonitorGoneWithAPollInFlightIsHarmless) {
  writeClaudeSignIn("tok", start() + 86400);
  http_->hold = true;
  monitor().configure(true, false, true, false);
  ASSERT_TRUE(loop_.runUntil([&] { return http_->sent.size() == 1; }));
  // The answer is queued on the loop, then the monitor goes.
  http_->release();
  monitor_.reset();
  EXPECT_EQ(loop_.runPosted(), 1);
  EXPECT_EQ(loop_.pendingTimers(), 0u);
}

}  // namespace
}  // namespace tobrisk
