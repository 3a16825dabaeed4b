#include <gtest/gtest.h>

#include <ctime>

#include "FakeGitHubTool.h"
#include "ManualMainLoop.h"
#include "TestSupport.h"
#include "monitors/DeploymentMonitor.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;

std::string iso(double seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  ::gmtime_r(&time, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

class DeploymentMonitorTest : public ::testing::Test {
 protected:
  DeploymentMonitorTest() : gh_(dir_.path()), monitor_(loop_, gh_.folders()) {
    monitor_.onChange = [this] { ++changes_; };
  }
  ~DeploymentMonitorTest() override { settle(); }

  double now() const { return loop_.now(); }
  void settle() {
    ASSERT_TRUE(loop_.runUntil([&] { return !monitor_.polling(); }));
  }
  void tick() {
    loop_.advance(DeploymentMonitor::pollInterval);
    settle();
  }
  void watch(const std::vector<std::string>& names) {
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(repo(name));
    monitor_.configure(true, paths);
    settle();
  }
  // A repository folder whose owner/name is acme/{name}.
  std::string repo(const std::string& name, const std::string& slug = "") {
    const fs::path folder = dir_.path() / "repos" / name;
    if (!fs::exists(folder))
      test::writeFile(folder / ".gh-slug", (slug.empty() ? "acme/" + name : slug) + "\n");
    return folder.string();
  }
  // The newest deployment of acme/{name} and its newest status.
  void deploy(const std::string& name, int id, double created, const std::string& state,
              const std::string& extra = R"(,"log_url":"https://ci.example/log")",
              const std::string& sha = R"(,"sha":"abcdef1234567")") {
    gh_.answer("api repos/acme/" + name + "/deployments?per_page=1",
               R"([{"id":)" + std::to_string(id) + R"(,"environment":"production")" + sha +
                   R"(,"created_at":")" + iso(created) + R"("}])");
    gh_.answer(
        "api repos/acme/" + name + "/deployments/" + std::to_string(id) + "/statuses?per_page=1",
        R"([{"state":")" + state + "\"" + extra + "}]");
  }
  std::vector<SessionState> states() const {
    std::vector<SessionState> out;
    for (const SessionRecord& r : monitor_.records()) out.push_back(r.state);
    return out;
  }

  test::ScopedTempDir dir_;
  test::FakeGitHubTool gh_;
  test::ManualMainLoop loop_;
  DeploymentMonitor monitor_;
  int changes_ = 0;
};

TEST(DeploymentMonitorSessionID, IsTheFirstFourBytesOfTheFolderDigest) {
  EXPECT_EQ(DeploymentMonitor::sessionID("/work/site"), "deploy-41ec72ca");
}

TEST_F(DeploymentMonitorTest, DeployingRecordLastsAnHourFromCreation) {
  const double created = now() - 59 * 60 + 30;
  deploy("site", 5, created, "in_progress");
  watch({"site"});
  const double started = now();
  ASSERT_EQ(monitor_.records().size(), 1u);
  const SessionRecord& r = monitor_.records()[0];
  EXPECT_EQ(r.source, Source::git);
  EXPECT_EQ(r.sessionID, DeploymentMonitor::sessionID(repo("site")));
  EXPECT_EQ(r.cwd, repo("site"));
  EXPECT_EQ(r.state, SessionState::working);
  EXPECT_EQ(r.tool, "Deploy");
  EXPECT_EQ(r.lastEvent, "deploying");
  EXPECT_EQ(r.summary, "production");
  EXPECT_EQ(r.detail, "production \u00b7 abcdef1");
  EXPECT_EQ(r.openURL, "https://ci.example/log");
  EXPECT_EQ(r.stateSince, started);
  EXPECT_EQ(r.turnStartedAt, started);
  EXPECT_EQ(r.updatedAt, started);
  EXPECT_EQ(loop_.lastTolerance(), DeploymentMonitor::pollTolerance);

  // 59.5 minutes old by now: still running since the first sighting.
  loop_.advance(30);
  monitor_.poll();
  settle();
  ASSERT_EQ(monitor_.records().size(), 1u);
  EXPECT_EQ(monitor_.records()[0].stateSince, started);
  EXPECT_EQ(monitor_.records()[0].updatedAt, now());
  // An hour old: gone, although GitHub still calls it in progress.
  tick();
  EXPECT_TRUE(monitor_.records().empty());
}

TEST_F(DeploymentMonitorTest, SuccessShowsOnThePollThatSeesIt) {
  deploy("site", 5, now() - 120, "in_progress");
  watch({"site"});
  deploy("site", 5, now() - 120, "success",
         R"(,"environment_url":"https://site.example","log_url":"https://ci.example/log")");
  tick();
  ASSERT_EQ(states(), std::vector<SessionState>{SessionState::done});
  const SessionRecord& r = monitor_.records()[0];
  EXPECT_EQ(r.lastEvent, "succeeded");
  EXPECT_EQ(r.openURL, "https://site.example");
  EXPECT_EQ(r.stateSince, now());
  EXPECT_EQ(r.updatedAt, now());
  EXPECT_FALSE(r.turnStartedAt);
  tick();
  EXPECT_TRUE(monitor_.records().empty());
  EXPECT_EQ(changes_, 3);
}

TEST_F(DeploymentMonitorTest, SuccessFoundByTheFirstPollStaysHiddenUntilANewDeployment) {
  deploy("site", 5, now() - 600, "success");
  watch({"site"});
  EXPECT_TRUE(monitor_.records().empty());
  tick();
  EXPECT_TRUE(monitor_.records().empty());
  // A deployment that ran entirely between two polls is still announced.
  deploy("site", 6, now() - 20, "success");
  tick();
  EXPECT_EQ(states(), std::vector<SessionState>{SessionState::done});
  deploy("site", 7, now() - 20, "success");
  tick();
  EXPECT_EQ(states(), std::vector<SessionState>{SessionState::done});
  tick();
  EXPECT_TRUE(monitor_.records().empty());
}

TEST_F(DeploymentMonitorTest, FailureShowsUntilSixHoursAfterCreation) {
  const double created = now() - 6 * 3600 + 30;
  deploy("site", 5, created, "failure",
         R"(,"description":"\n  Build broke  \nsee log","log_url":"https://ci.example/log")", "");
  watch({"site"});
  ASSERT_EQ(states(), std::vector<SessionState>{SessionState::failed});
  const SessionRecord& r = monitor_.records()[0];
  EXPECT_EQ(r.summary, "Build broke");
  EXPECT_EQ(r.detail, "production");
  EXPECT_EQ(r.stateSince, created);
  EXPECT_EQ(r.updatedAt, created);
  EXPECT_FALSE(r.turnStartedAt);
  tick();
  EXPECT_TRUE(monitor_.records().empty());
}

TEST_F(DeploymentMonitorTest, OneFailedRequestHoldsBackTheWholePoll) {
  deploy("a", 5, now() - 60, "in_progress");
  deploy("b", 8, now() - 60, "in_progress");
  watch({"a", "b"});
  const std::vector<SessionRecord> before = monitor_.records();
  ASSERT_EQ(before.size(), 2u);
  deploy("a", 5, now() - 60, "failure");
  struct Case {
    const char* name;
    std::string output;
    int status;
  };
  const Case cases[] = {{"non-zero exit", "[]", 1}, {"not an array", R"({"message":"x"})", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gh_.answer("api repos/acme/b/deployments/8/statuses?per_page=1", c.output, c.status);
    tick();
    EXPECT_EQ(monitor_.records(), before);
  }
}

TEST_F(DeploymentMonitorTest, FolderWithoutAUsableSlugIsLookedUpOnce) {
  deploy("site", 5, now() - 60, "in_progress");
  const std::string plain = (dir_.path() / "plain").string();
  fs::create_directories(plain);
  const std::string odd = repo("odd", "acme/odd?per_page=100");
  monitor_.configure(true, {plain, odd, repo("site")});
  settle();
  tick();
  EXPECT_EQ(monitor_.records().size(), 1u);
  const std::string view = "repo view --json nameWithOwner -q .nameWithOwner";
  EXPECT_EQ(gh_.count(view), 3);
  for (const std::string& call : gh_.calls())
    EXPECT_EQ(call.find("odd", call.find('|')), std::string::npos) << call;
}

TEST_F(DeploymentMonitorTest, ChangedFoldersDropThePollInFlight) {
  deploy("a", 5, now() - 60, "in_progress");
  deploy("b", 8, now() - 60, "in_progress");
  gh_.close();
  monitor_.configure(true, {repo("a")});
  ASSERT_TRUE(monitor_.polling());
  monitor_.configure(true, {repo("a"), repo("b")});
  gh_.open();
  settle();
  EXPECT_TRUE(monitor_.records().empty());
  // The slug learned by the dropped poll was dropped with it.
  tick();
  EXPECT_EQ(monitor_.records().size(), 2u);
  EXPECT_EQ(gh_.count("repo view --json nameWithOwner -q .nameWithOwner"), 3);
}

TEST_F(DeploymentMonitorTest, DisablingOrLosingGhClearsAndStops) {
  deploy("site", 5, now() - 60, "in_progress");
  watch({"site"});
  ASSERT_EQ(monitor_.records().size(), 1u);
  monitor_.configure(false, {repo("site")});
  EXPECT_TRUE(monitor_.records().empty());
  EXPECT_TRUE(monitor_.paths().empty());
  EXPECT_EQ(loop_.pendingTimers(), 0u);
  EXPECT_EQ(changes_, 2);
  monitor_.configure(false, {});
  EXPECT_EQ(changes_, 2);

  fs::remove(gh_.program());
  monitor_.configure(true, {repo("site")});
  EXPECT_TRUE(monitor_.paths().empty());
  EXPECT_EQ(loop_.pendingTimers(), 0u);
}

}  // namespace
}  // namespace tobrisk
