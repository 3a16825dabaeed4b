#include <gtest/gtest.h>

#include <algorithm>

#include "ManualMainLoop.h"
#include "TestSupport.h"
#include "monitors/GitMonitor.h"
#include "app/L10n.h"
#include "app/Preferences.h"
#include "app/Shell.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::ScopedTempDir;

// Real git on repositories in a temporary home, with no system or global git configuration. The
// monitor looks for its tools in a folder of the test's own: git linked there, and a `gh` that
// records how it was called and prints the answer the test put beside it.
class GitMonitorTest : public ::testing::Test {
 protected:
  GitMonitorTest()
      : home_("HOME", (dir_.path() / "home").string()),
        noSystemConfig_("GIT_CONFIG_NOSYSTEM", "1"),
        editor_("GIT_EDITOR", "true"),
        prefs_(dir_.path() / "settings.json") {
    fs::create_directories(dir_.path() / "home");
    fs::create_directories(tools());
    fs::create_symlink(Shell::find("git").value_or("/usr/bin/git"), tools() / "git");
    prefs_.setLanguage(AppLanguage::en);
    L10n::useSettings(&prefs_);
    useMonitor({tools()});
  }
  ~GitMonitorTest() override {
    // No worker may outlive the loop it reports to.
    if (monitor_) loop_.runUntil([&] { return !monitor_->busy(); });
    L10n::useSettings(nullptr);
  }

  fs::path tools() const { return dir_.path() / "tools"; }

  void useMonitor(std::vector<fs::path> folders) {
    if (monitor_) settle();
    monitor_ = std::make_unique<GitMonitor>(loop_, [folders] { return folders; });
    monitor_->onChange = [this] { ++changes_; };
  }
  GitMonitor& monitor() { return *monitor_; }

  void installGh(const std::string& answer, int status = 0) {
    test::writeFile(dir_.path() / "gh-answer", answer);
    test::writeFile(tools() / "gh",
                    "#!/bin/sh\n{ pwd -P; printf '%s\\n' \"$@\"; } > '" +
                        (dir_.path() / "gh-args").string() + "'\ncat '" +
                        (dir_.path() / "gh-answer").string() + "'\nexit " + std::to_string(status) +
                        "\n",
                    0755);
  }
  void answer(const std::string& json) { test::writeFile(dir_.path() / "gh-answer", json); }

  // Runs git and returns whether it exited with 0; conflicts are expected to fail.
  static bool git(const fs::path& cwd, std::vector<std::string> arguments) {
    std::vector<std::string> all = {"-c", "user.name=Test", "-c", "user.email=test@example.com"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    auto result =
        Shell::runBlocking(Shell::find("git").value_or("/usr/bin/git"), all, cwd.string(), {}, 20);
    return result && result->status == 0;
  }
  static void commitAll(const fs::path& repo, const std::string& message) {
    ASSERT_TRUE(git(repo, {"add", "-A"}));
    ASSERT_TRUE(git(repo, {"commit", "-q", "-m", message}));
  }

  // A repository on branch main with the files committed; its canonical path.
  fs::path repository(const std::string& name, const std::map<std::string, std::string>& files) {
    const fs::path repo = dir_.path() / name;
    fs::create_directories(repo);
    EXPECT_TRUE(git(repo, {"init", "-q", "-b", "main"}));
    for (const auto& [path, text] : files) test::writeFile(repo / path, text);
    commitAll(repo, "start");
    return fs::canonical(repo);
  }

  void settle() {
    ASSERT_TRUE(loop_.runUntil([&] { return !monitor_->busy(); }));
  }

  // Configured, first poll, baselines and first check done, stray events of those drained.
  void start(std::vector<std::string> paths) {
    monitor_->configure(true, std::move(paths));
    settle();
    loop_.advance(GitMonitor::quietTime);
    settle();
    loop_.pump(0.2);
    loop_.advance(1);
    settle();
  }

  // After a change made outside: the watcher's event (the clock moves on, so a batch still being
  // gathered from earlier events is delivered), the quiet time and the check.
  void checkAfterChange() {
    ASSERT_TRUE(loop_.runUntil([&] {
      if (!monitor_->checkPending()) loop_.advance(0.1);
      return monitor_->checkPending();
    }));
    loop_.advance(GitMonitor::quietTime);
    settle();
  }

  const SessionRecord* find(const std::string& prefix) const {
    for (const SessionRecord& record : monitor_->records())
      if (record.sessionID.starts_with(prefix)) return &record;
    return nullptr;
  }

  ScopedTempDir dir_;
  ScopedEnv home_, noSystemConfig_, editor_;
  Preferences prefs_;
  test::ManualMainLoop loop_;
  std::unique_ptr<GitMonitor> monitor_;
  int changes_ = 0;
};

std::string run(int id, const std::string& status, const std::string& conclusion,
                const std::string& extra = "") {
  std::string text = "[{\"databaseId\":" + std::to_string(id) + ",\"status\":\"" + status + "\"";
  if (!conclusion.empty()) text += ",\"conclusion\":\"" + conclusion + "\"";
  return text + ",\"workflowName\":\"Build\",\"displayTitle\":\"Fix it\"" + extra + "}]";
}

TEST(GitMonitorIDs, FolderIDIsThePrefixAndFourDigestBytes) {
  const std::string id = GitMonitor::folderID("ci-", "/work/repo");
  EXPECT_EQ(id.size(), 11u);
  EXPECT_EQ(id.substr(0, 3), "ci-");
  EXPECT_EQ(id, GitMonitor::folderID("ci-", "/work/repo"));
  EXPECT_NE(id, GitMonitor::folderID("ci-", "/work/repo2"));
  EXPECT_EQ(GitMonitor::folderID("gitop-", "abc"), "gitop-ba7816bf");
}

TEST(GitMonitorIDs, GitDirectoryFollowsGitFiles) {
  ScopedTempDir dir;
  const fs::path root = dir.path();
  fs::create_directories(root / "plain/.git");
  fs::create_directories(root / "real.git");
  test::writeFile(root / "relative/.git", "gitdir: ../real.git\n");
  test::writeFile(root / "absolute/.git", "gitdir: " + (root / "real.git").string() + "  \n");
  test::writeFile(root / "junk/.git", "not a pointer\n");
  fs::create_directories(root / "none");
  struct Case {
    const char* folder;
    std::optional<fs::path> expected;
  } cases[] = {
      {"plain", root / "plain/.git"},  {"relative", root / "relative/../real.git"},
      {"absolute", root / "real.git"}, {"junk", std::nullopt},
      {"none", std::nullopt},          {"missing", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GitMonitor::gitDirectory(root / c.folder), c.expected) << c.folder;
}

TEST_F(GitMonitorTest, RowsShowBranchStateAndProblems) {
  const fs::path repo = repository("repo", {{"a.txt", "a\n"}});
  const fs::path plain = dir_.path() / "plain";
  fs::create_directories(plain);
  test::writeFile(repo / "new.txt", "x\n");
  int reported = 0;
  Cancellable observation = monitor().observeRepos([&] { ++reported; });
  start({repo.string(), plain.string(), repo.string()});

  ASSERT_EQ(monitor().repos().size(), 3u);
  const GitMonitor::RepoStatus& row = monitor().repos()[0];
  EXPECT_EQ(row.path, repo.string());
  EXPECT_EQ(row.branch, "main");
  EXPECT_EQ(row.uncommitted, 1);
  EXPECT_EQ(row.ci, std::nullopt);
  EXPECT_EQ(row.error, std::nullopt);
  EXPECT_EQ(monitor().repos()[1].error, "Not a git repository");
  EXPECT_EQ(monitor().repos()[1].branch, std::nullopt);
  EXPECT_EQ(monitor().repos()[2], row);
  EXPECT_EQ(reported, 2);  // bare rows, then the poll's
  EXPECT_TRUE(monitor().records().empty());

  useMonitor({});
  start({repo.string()});
  EXPECT_EQ(monitor().repos()[0].error, "git not found");
  EXPECT_EQ(monitor().snapshots().at(repo.string()), GitSnapshot{});
}

TEST_F(GitMonitorTest, DisablingEmptiesEverything) {
  const fs::path repo = repository("repo", {{"a.txt", "a\n"}});
  start({repo.string()});
  EXPECT_TRUE(monitor().isWatching());
  EXPECT_EQ(loop_.lastTolerance(), GitMonitor::pollTolerance);
  monitor().configure(false, {repo.string()});
  EXPECT_FALSE(monitor().isWatching());
  EXPECT_TRUE(monitor().paths().empty());
  EXPECT_TRUE(monitor().repos().empty());
  EXPECT_TRUE(monitor().snapshots().empty());
  EXPECT_EQ(loop_.pendingTimers(), 0u);
  EXPECT_FALSE(monitor().enabled());
}

// One repository's runs over successive polls, a minute apart, as the CI record shows them.
TEST_F(GitMonitorTest, CIRecordFollowsTheNewestRun) {
  const fs::path repo = repository("repo", {{"a.txt", "a\n"}});
  installGh(run(1, "completed", "success"));
  start({repo.string()});
  EXPECT_EQ(find("ci-"), nullptr) << "a pass already there at launch is not news";
  EXPECT_EQ(monitor().repos()[0].ci, "success");
  EXPECT_EQ(test::readFile(dir_.path() / "gh-args"),
            repo.string() +
                "\nrun\nlist\n--branch\nmain\n--limit\n1\n--json\n"
                "databaseId,status,conclusion,workflowName,displayTitle,url,updatedAt\n");

  struct Step {
    std::string answer;
    std::optional<SessionState> state;  // nothing: no CI record
    std::string summary;
    std::string ci;
  } steps[] = {
      {run(2, "in_progress", ""), SessionState::working, "Build \u00b7 Fix it", "in_progress"},
      {run(2, "in_progress", ""), SessionState::working, "Build \u00b7 Fix it", "in_progress"},
      {run(2, "completed", "success"), SessionState::done, "CI passed: Build", "success"},
      {run(2, "completed", "success"), std::nullopt, "", "success"},
      {run(3, "completed", "failure"), SessionState::failed, "CI failed: Build", "failure"},
      {run(3, "completed", "failure"), SessionState::failed, "CI failed: Build", "failure"},
      {run(4, "completed", "success"), SessionState::done, "CI passed: Build", "success"},
      {run(5, "completed", "timed_out"), SessionState::failed, "CI failed: Build", "timed_out"},
      {run(6, "completed", "success"), std::nullopt, "", "success"},
      {run(7, "completed", "cancelled"), std::nullopt, "", "cancelled"},
      {run(8, "completed", ""), std::nullopt, "", "completed"},
      {"[]", std::nullopt, "", ""},
      {"not json", std::nullopt, "", ""},
      {"[{\"databaseId\":\"9\",\"status\":\"queued\"}]", std::nullopt, "", ""},
  };
  std::vector<std::optional<SessionRecord>> seen;
  std::vector<double> polledAt;
  for (const Step& step : steps) {
    SCOPED_TRACE(seen.size());
    seen.emplace_back();
    answer(step.answer);
    loop_.advance(GitMonitor::pollInterval);
    settle();
    polledAt.push_back(loop_.now());
    EXPECT_EQ(monitor().repos()[0].ci.value_or(""), step.ci);
    const SessionRecord* record = find("ci-");
    ASSERT_EQ(record != nullptr, step.state.has_value());
    if (!record) continue;
    seen.back() = *record;
    EXPECT_EQ(record->state, *step.state);
    EXPECT_EQ(record->summary, step.summary);
    EXPECT_EQ(record->tool, "CI");
    EXPECT_EQ(record->detail, "main \u00b7 clean");
    EXPECT_EQ(record->sessionID, GitMonitor::folderID("ci-", repo.string()));
  }
  // Running since the run id was first seen; updated at every poll.
  EXPECT_EQ(seen[0]->turnStartedAt, polledAt[0]);
  EXPECT_EQ(seen[1]->stateSince, polledAt[0]);
  EXPECT_EQ(seen[1]->updatedAt, polledAt[1]);
  // A pass from when it was first seen; a failure from when its run was, and it keeps that.
  EXPECT_EQ(seen[2]->stateSince, polledAt[2]);
  EXPECT_EQ(seen[2]->turnStartedAt, std::nullopt);
  EXPECT_EQ(seen[5]->stateSince, polledAt[4]);
  EXPECT_EQ(seen[5]->updatedAt, polledAt[4]);
}

TEST_F(GitMonitorTest, PassSeenAgainWithinHalfAMinuteKeepsItsTime) {
  const fs::path repo = repository("repo", {{"a.txt", "a\n"}});
  installGh(run(1, "in_progress", "", ",\"url\":\"https://example.com/run/1\""));
  start({repo.string()});
  ASSERT_NE(find("ci-"), nullptr);
  EXPECT_EQ(find("ci-")->openURL, "https://example.com/run/1");
  answer(run(1, "completed", "success"));
  loop_.advance(GitMonitor::pollInterval);
  settle();
  ASSERT_NE(find("ci-"), nullptr);
  const double green = find("ci-")->stateSince;
  loop_.advance(10);
  monitor().configure(true, {repo.string()});  // polls at once
  settle();
  ASSERT_NE(find("ci-"), nullptr);
  EXPECT_EQ(find("ci-")->state, SessionState::done);
  EXPECT_EQ(find("ci-")->stateSince, green);
}

TEST_F(GitMonitorTest, OldFailureMetAtLaunchStaysHidden) {
  const fs::path repo = repository("repo", {{"a.txt", "a\n"}});
  // The manual loop's clock starts at 2023-11-14T22:13:20Z.
  installGh(run(1, "completed", "failure", ",\"updatedAt\":\"2023-11-14T10:00:00Z\""));
  start({repo.string()});
  EXPECT_EQ(find("ci-"), nullptr);
  loop_.advance(GitMonitor::pollInterval);
  settle();
  EXPECT_EQ(find("ci-"), nullptr);
  EXPECT_EQ(monitor().repos()[0].ci, "failure");
  answer(run(2, "completed", "failure", ",\"updatedAt\":\"2023-11-14T10:00:00Z\""));
  loop_.advance(GitMonitor::pollInterval);
  settle();
  ASSERT_NE(find("ci-"), nullptr) << "a new failure after the first poll is news however old";
  EXPECT_EQ(find("ci-")->state, SessionState::failed);
}

TEST_F(GitMonitorTest, CommitFromOutsideShowsOneOperationRecord) {
  const fs::path repo = repository("repo", {{"a.txt", "a\n"}});
  start({repo.string()});
  EXPECT_EQ(find("gitop-"), nullptr) << "the baseline announces nothing";

  test::writeFile(repo / "a.txt", "b\n");
  commitAll(repo, "Second");
  test::writeFile(repo / "a.txt", "c\n");
  commitAll(repo, "Third");
  checkAfterChange();
  const SessionRecord* op = find("gitop-");
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->state, SessionState::done);
  EXPECT_EQ(op->tool, "Committed");
  EXPECT_EQ(op->summary, "Third");
  EXPECT_EQ(op->detail, "main");
  EXPECT_EQ(op->cwd, repo.string());
  EXPECT_EQ(op->stateSince, loop_.now());
  EXPECT_EQ(std::count_if(monitor().records().begin(), monitor().records().end(),
                          [](const SessionRecord& r) { return r.sessionID.starts_with("gitop-"); }),
            1);

  // Gone at the first check two minutes on; without events no check runs.
  loop_.advance(GitMonitor::operationLifetime);
  settle();
  EXPECT_NE(find("gitop-"), nullptr);
  ASSERT_TRUE(git(repo, {"checkout", "-q", "-b", "topic"}));
  checkAfterChange();
  ASSERT_NE(find("gitop-"), nullptr);
  EXPECT_NE(find("gitop-")->tool, "Committed") << "the branch switch replaced it";
  loop_.advance(GitMonitor::operationLifetime);
  monitor().configure(true, {repo.string()});  // runs a check
  loop_.advance(GitMonitor::quietTime);
  settle();
  EXPECT_EQ(find("gitop-"), nullptr);
}

TEST_F(GitMonitorTest, MergeConflictCountsDownAndEnds) {
  const fs::path repo = repository("repo", {{"a.txt", "base\n"}, {"b.txt", "base\n"}});
  ASSERT_TRUE(git(repo, {"checkout", "-q", "-b", "feature"}));
  test::writeFile(repo / "a.txt", "feature\n");
  test::writeFile(repo / "b.txt", "feature\n");
  commitAll(repo, "feature side");
  ASSERT_TRUE(git(repo, {"checkout", "-q", "main"}));
  test::writeFile(repo / "a.txt", "main\n");
  test::writeFile(repo / "b.txt", "main\n");
  commitAll(repo, "main side");
  start({repo.string()});

  ASSERT_FALSE(git(repo, {"merge", "-q", "feature"}));
  checkAfterChange();
  const SessionRecord* conflict = find("conflict-");
  ASSERT_NE(conflict, nullptr);
  EXPECT_EQ(conflict->state, SessionState::failed);
  EXPECT_EQ(conflict->tool, "Conflict");
  EXPECT_EQ(conflict->lastEvent, "merge");
  EXPECT_EQ(conflict->summary, "Files in conflict: 2");
  EXPECT_EQ(conflict->detail, "main");
  EXPECT_EQ(conflict->sessionID, GitMonitor::folderID("conflict-", repo.string()));
  const double since = conflict->stateSince;

  loop_.advance(5);
  test::writeFile(repo / "a.txt", "merged\n");
  ASSERT_TRUE(git(repo, {"add", "a.txt"}));
  checkAfterChange();
  ASSERT_NE(find("conflict-"), nullptr);
  EXPECT_EQ(find("conflict-")->summary, "Files in conflict: 1");
  EXPECT_EQ(find("conflict-")->stateSince, since);

  test::writeFile(repo / "b.txt", "merged\n");
  ASSERT_TRUE(git(repo, {"add", "b.txt"}));
  ASSERT_TRUE(git(repo, {"commit", "-q", "--no-edit"}));
  checkAfterChange();
  EXPECT_EQ(find("conflict-"), nullptr);
  ASSERT_NE(find("gitop-"), nullptr);
  EXPECT_EQ(find("gitop-")->tool, "Merged");
}

TEST_F(GitMonitorTest, RebaseKeepsOneConflictThroughItsSteps) {
  const fs::path repo = repository("repo", {{"a.txt", "base\n"}, {"b.txt", "base\n"}});
  ASSERT_TRUE(git(repo, {"checkout", "-q", "-b", "feature"}));
  test::writeFile(repo / "a.txt", "f1\n");
  commitAll(repo, "one");
  test::writeFile(repo / "b.txt", "f2\n");
  commitAll(repo, "two");
  ASSERT_TRUE(git(repo, {"checkout", "-q", "main"}));
  test::writeFile(repo / "a.txt", "main\n");
  test::writeFile(repo / "b.txt", "main\n");
  commitAll(repo, "main side");
  ASSERT_TRUE(git(repo, {"checkout", "-q", "feature"}));
  start({repo.string()});

  ASSERT_FALSE(git(repo, {"rebase", "main"}));
  checkAfterChange();
  ASSERT_NE(find("conflict-"), nullptr);
  EXPECT_EQ(find("conflict-")->lastEvent, "rebase");
  const double since = find("conflict-")->stateSince;

  loop_.advance(5);
  test::writeFile(repo / "a.txt", "resolved\n");
  ASSERT_TRUE(git(repo, {"add", "a.txt"}));
  ASSERT_FALSE(git(repo, {"rebase", "--continue"}));  // stops again, on b.txt
  checkAfterChange();
  ASSERT_NE(find("conflict-"), nullptr);
  EXPECT_EQ(find("conflict-")->stateSince, since);
  EXPECT_EQ(find("conflict-")->summary, "Files in conflict: 1");

  ASSERT_TRUE(git(repo, {"rebase", "--abort"}));
  checkAfterChange();
  EXPECT_EQ(find("conflict-"), nullptr);
}

TEST_F(GitMonitorTest, CherryPickConflictIsNamed) {
  const fs::path repo = repository("repo", {{"a.txt", "base\n"}});
  ASSERT_TRUE(git(repo, {"checkout", "-q", "-b", "feature"}));
  test::writeFile(repo / "a.txt", "feature\n");
  commitAll(repo, "feature side");
  ASSERT_TRUE(git(repo, {"checkout", "-q", "main"}));
  test::writeFile(repo / "a.txt", "main\n");
  commitAll(repo, "main side");
  start({repo.string()});
  ASSERT_FALSE(git(repo, {"cherry-pick", "feature"}));
  checkAfterChange();
  ASSERT_NE(find("conflict-"), nullptr);
  EXPECT_EQ(find("conflict-")->lastEvent, "cherry-pick");
}

TEST_F(GitMonitorTest, WorkTreeWithRelativeGitFileIsWatched) {
  const fs::path repo = repository("repo", {{"a.txt", "a\n"}});
  fs::rename(repo / ".git", dir_.path() / "repo.git");
  test::writeFile(repo / ".git", "gitdir: ../repo.git\n");
  start({repo.string()});
  EXPECT_TRUE(monitor().isWatching());
  test::writeFile(repo / "a.txt", "b\n");
  commitAll(repo, "Through the pointer");
  checkAfterChange();
  ASSERT_NE(find("gitop-"), nullptr);
  EXPECT_EQ(find("gitop-")->summary, "Through the pointer");
}

TEST_F(GitMonitorTest, ListChangedDuringACheckDropsItsResults) {
  const fs::path repo = repository("repo", {{"a.txt", "base\n"}});
  ASSERT_TRUE(git(repo, {"checkout", "-q", "-b", "feature"}));
  test::writeFile(repo / "a.txt", "feature\n");
  commitAll(repo, "feature side");
  ASSERT_TRUE(git(repo, {"checkout", "-q", "main"}));
  test::writeFile(repo / "a.txt", "main\n");
  commitAll(repo, "main side");
  ASSERT_FALSE(git(repo, {"merge", "-q", "feature"}));
  const fs::path other = repository("other", {{"o.txt", "o\n"}});

  monitor().configure(true, {repo.string()});
  loop_.advance(GitMonitor::quietTime);  // the first check starts on a worker
  monitor().configure(true, {repo.string(), other.string()});
  settle();
  EXPECT_TRUE(monitor().conflicts().empty());
  EXPECT_EQ(find("conflict-"), nullptr);
  loop_.advance(GitMonitor::quietTime);
  settle();
  ASSERT_NE(find("conflict-"), nullptr);
  EXPECT_EQ(find("conflict-")->cwd, repo.string());

  // Leaving the list prunes the folder's conflict at once.
  monitor().configure(true, {other.string()});
  EXPECT_TRUE(monitor().conflicts().empty());
  EXPECT_FALSE(monitor().snapshots().contains(repo.string()));
}

}  // namespace
}  // namespace tobrisk
