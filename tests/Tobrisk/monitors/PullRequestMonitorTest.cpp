#include <gtest/gtest.h>

#include <ctime>

#include "FakeGitHubTool.h"
#include "ManualMainLoop.h"
#include "TestSupport.h"
#include "monitors/PullRequestMonitor.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;

const std::string notificationsCall = "api notifications?participating=true&per_page=50";

std::string iso(double seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  ::gmtime_r(&time, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

struct Notification {
  std::string id;
  std::string reason;
  std::string updatedAt;
  std::string type = "PullRequest";
  std::string url = "https://api.github.com/repos/acme/site/pulls/12";  // empty: none
  std::string title = "Fix the header";
};

std::string json(const std::vector<Notification>& notifications) {
  std::string text = "[";
  for (const Notification& n : notifications) {
    if (text.size() > 1) text += ",";
    text += R"({"id":")" + n.id + R"(","reason":")" + n.reason + R"(","updated_at":")" +
            n.updatedAt + R"(","subject":{"title":")" + n.title + R"(","type":")" + n.type + "\"" +
            (n.url.empty() ? "" : R"(,"url":")" + n.url + "\"") +
            R"(},"repository":{"full_name":"acme/site"}})";
  }
  return text + "]";
}

std::string viewCall(int number) {
  return "pr view https://github.com/acme/site/pull/" + std::to_string(number) +
         " --json state,reviewDecision";
}

class PullRequestMonitorTest : public ::testing::Test {
 protected:
  PullRequestMonitorTest() : gh_(dir_.path()), monitor_(loop_, gh_.folders()) {
    monitor_.onChange = [this] { ++changes_; };
  }
  ~PullRequestMonitorTest() override { settle(); }

  double now() const { return loop_.now(); }
  void settle() {
    ASSERT_TRUE(loop_.runUntil([&] { return !monitor_.polling(); }));
  }
  void enable() {
    monitor_.configure(true);
    settle();
  }
  void tick() {
    loop_.advance(PullRequestMonitor::pollInterval);
    settle();
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const SessionRecord& r : monitor_.records()) out.push_back(r.sessionID);
    return out;
  }

  test::ScopedTempDir dir_;
  test::FakeGitHubTool gh_;
  test::ManualMainLoop loop_;
  PullRequestMonitor monitor_;
  int changes_ = 0;
};

TEST_F(PullRequestMonitorTest, RecordCarriesTheNotificationAndItsFirstSeenTime) {
  gh_.answer(notificationsCall,
             json({{"7", "review_requested", iso(now() - 60)},
                   {"8", "mention", iso(now() - 60), "Issue", "", "No address"}}));
  enable();
  ASSERT_EQ(monitor_.records().size(), 2u);
  const SessionRecord& pr = monitor_.records()[0];
  EXPECT_EQ(pr.source, Source::git);
  EXPECT_EQ(pr.sessionID, "pr-7");
  EXPECT_EQ(pr.cwd, "acme/site");
  EXPECT_EQ(pr.state, SessionState::failed);
  EXPECT_EQ(pr.tool, "PR");
  EXPECT_EQ(pr.summary, "Fix the header");
  EXPECT_EQ(pr.lastEvent, "reviewRequested");
  EXPECT_EQ(pr.detail, "acme/site #12");
  EXPECT_EQ(pr.openURL, "https://github.com/acme/site/pull/12");
  EXPECT_EQ(pr.stateSince, now());
  EXPECT_EQ(pr.updatedAt, now());
  EXPECT_FALSE(pr.title);
  // Without a subject address there is no number to show.
  EXPECT_EQ(monitor_.records()[1].detail, "acme/site");
  EXPECT_FALSE(monitor_.records()[1].openURL);
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(gh_.count(notificationsCall), 1);
  EXPECT_EQ(loop_.lastTolerance(), PullRequestMonitor::pollTolerance);
}

TEST_F(PullRequestMonitorTest, OldUnreadableAndWithheldNotificationsAreNotShown) {
  gh_.answer(viewCall(12), R"({"state":"MERGED","reviewDecision":null})");
  gh_.answer(notificationsCall, json({{"old", "review_requested", iso(now() - 43200)},
                                      {"young", "review_requested", iso(now() - 43199)},
                                      {"bad", "review_requested", "2023-11-14T22:13:20.5Z"},
                                      {"ask11h", "assign", iso(now() - 11 * 3600)},
                                      {"merged31m", "author", iso(now() - 31 * 60)},
                                      {"merged10m", "author", iso(now() - 10 * 60)}}));
  enable();
  EXPECT_EQ(ids(), (std::vector<std::string>{"pr-ask11h", "pr-merged10m", "pr-young"}));
  EXPECT_EQ(monitor_.records()[1].state, SessionState::done);
  EXPECT_EQ(monitor_.records()[1].lastEvent, "merged");
  // The merge the first build held back stays hidden while its notification is unchanged...
  // Two minutes on, the youngest review request has passed twelve hours.
  tick();
  EXPECT_EQ(ids(), (std::vector<std::string>{"pr-ask11h", "pr-merged10m"}));
  // ...and shows once it is updated again.
  gh_.answer(notificationsCall, json({{"merged31m", "author", iso(now() - 5)}}));
  tick();
  EXPECT_EQ(ids(), (std::vector<std::string>{"pr-merged31m"}));
}

TEST_F(PullRequestMonitorTest, UnchangedNotificationKeepsItsTimeAndInfoIsAskedOncePerVersion) {
  gh_.answer(viewCall(12), R"({"state":"OPEN","reviewDecision":"APPROVED"})");
  const std::string first = iso(now() - 60);
  gh_.answer(notificationsCall, json({{"7", "author", first}}));
  enable();
  const double seen = now();
  ASSERT_EQ(ids(), std::vector<std::string>{"pr-7"});
  EXPECT_EQ(monitor_.records()[0].lastEvent, "approved");

  tick();
  EXPECT_EQ(monitor_.records()[0].stateSince, seen);
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(gh_.count(viewCall(12)), 1);

  gh_.answer(notificationsCall, json({{"7", "author", iso(now() - 1)}}));
  tick();
  EXPECT_EQ(monitor_.records()[0].stateSince, now());
  EXPECT_EQ(changes_, 2);
  EXPECT_EQ(gh_.count(viewCall(12)), 2);
}

TEST_F(PullRequestMonitorTest, FailedRequestsLeaveTheRecordsAlone) {
  gh_.answer(notificationsCall, json({{"7", "review_requested", iso(now() - 60)}}));
  enable();
  const std::vector<SessionRecord> before = monitor_.records();
  ASSERT_EQ(before.size(), 1u);
  struct Case {
    const char* name;
    std::string output;
    int status;
  };
  const Case cases[] = {{"non-zero exit", "[]", 1},
                        {"not JSON", "gh: rate limited", 0},
                        {"not an array", R"({"message":"Bad credentials"})", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gh_.answer(notificationsCall, c.output, c.status);
    tick();
    EXPECT_EQ(monitor_.records(), before);
    EXPECT_EQ(changes_, 1);
  }
}

TEST_F(PullRequestMonitorTest, FailedPullRequestLookupIsNotCachedAndAskedAgain) {
  gh_.answer(notificationsCall, json({{"7", "comment", iso(now() - 60)}}));
  gh_.answer(viewCall(12), "not json");
  enable();
  // Without info a comment on a pull request is no event.
  EXPECT_TRUE(monitor_.records().empty());
  gh_.answer(viewCall(12), R"({"state":"CLOSED"})");
  tick();
  EXPECT_EQ(gh_.count(viewCall(12)), 2);
  ASSERT_EQ(monitor_.records().size(), 1u);
  EXPECT_EQ(monitor_.records()[0].lastEvent, "closed");
}

TEST_F(PullRequestMonitorTest, DisablingClearsOnceAndDropsAFetchStillInFlight) {
  gh_.answer(notificationsCall, json({{"7", "review_requested", iso(now() - 60)}}));
  enable();
  ASSERT_EQ(changes_, 1);
  EXPECT_EQ(loop_.pendingTimers(), 1u);

  gh_.close();
  loop_.advance(PullRequestMonitor::pollInterval);
  ASSERT_TRUE(monitor_.polling());
  monitor_.configure(false);
  monitor_.configure(false);
  EXPECT_TRUE(monitor_.records().empty());
  EXPECT_EQ(changes_, 2);
  EXPECT_EQ(loop_.pendingTimers(), 0u);
  gh_.open();
  settle();
  EXPECT_TRUE(monitor_.records().empty());
  EXPECT_EQ(changes_, 2);
}

TEST_F(PullRequestMonitorTest, WithoutGhTheMonitorStaysOffAndClears) {
  gh_.answer(notificationsCall, json({{"7", "review_requested", iso(now() - 60)}}));
  enable();
  ASSERT_EQ(monitor_.records().size(), 1u);
  fs::remove(gh_.program());
  // A tick that no longer finds the tool does nothing.
  tick();
  EXPECT_EQ(monitor_.records().size(), 1u);
  monitor_.configure(true);
  EXPECT_TRUE(monitor_.records().empty());
  EXPECT_EQ(changes_, 2);
  EXPECT_EQ(loop_.pendingTimers(), 0u);
  monitor_.configure(true);
  EXPECT_EQ(changes_, 2);
}

TEST_F(PullRequestMonitorTest, ReconfiguringKeepsTheFirstBuildBehind) {
  gh_.answer(viewCall(12), R"({"state":"MERGED"})");
  gh_.answer(notificationsCall, json({{"7", "review_requested", iso(now() - 60)}}));
  enable();
  // Staying enabled is not a new start: an old merge that turns up later is shown.
  gh_.answer(notificationsCall, json({{"9", "author", iso(now() - 3600)}}));
  monitor_.configure(true);
  settle();
  EXPECT_EQ(ids(), std::vector<std::string>{"pr-9"});
  // After switching off and on it is the first build again.
  monitor_.configure(false);
  enable();
  EXPECT_TRUE(monitor_.records().empty());
}

}  // namespace
}  // namespace tobrisk
