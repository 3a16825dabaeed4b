#include "monitors/RepoDiscovery.h"

#include <gtest/gtest.h>

#include "ManualMainLoop.h"
#include "TestSupport.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// A home folder of its own with real repositories in it, as the user's agents leave them.
class RepoDiscoveryTest : public ::testing::Test {
 protected:
  RepoDiscoveryTest() : home_("HOME", home().string()) { fs::create_directories(home()); }

  fs::path home() const { return dir_.path() / "home"; }

  static void git(const fs::path& repo, Strings arguments) {
    Strings argv = {
        "git", "-C", repo.string(), "-c", "user.name=T", "-c", "user.email=t@example.com"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    test::ProgramRun run;
    run.argv = std::move(argv);
    test::ProgramResult result = test::runProgram(run);
    ASSERT_EQ(result.exitCode, 0) << result.err;
  }

  static void makeRepo(const fs::path& repo) {
    fs::create_directories(repo);
    git(repo, {"init", "-q", "-b", "main"});
  }

  static void commit(const fs::path& repo, const std::string& text) {
    test::writeFile(repo / "file.txt", text);
    git(repo, {"add", "-A"});
    git(repo, {"commit", "-q", "-m", text});
  }

  std::unique_ptr<RepoDiscovery> start() {
    return RepoDiscovery::make(loop_, home(), [this](std::string root) {
      found_.push_back(std::move(root));
      if (onFound_) onFound_();
    });
  }

  // Reads every event the kernel has queued, without moving the clock.
  void settle() {
    while (loop_.pump(0.1)) {
    }
  }

  test::ScopedTempDir dir_;
  test::ScopedEnv home_;
  test::ManualMainLoop loop_;
  Strings found_;
  std::function<void()> onFound_;
};

TEST_F(RepoDiscoveryTest, BatchReportsEachRepositoryOnceInTheOrderFirstMet) {
  const std::string h = "/home/u";
  std::vector<fs::path> twenty;
  for (int i = 0; i < 20; ++i)
    twenty.push_back("/home/u/one/.git/refs/heads/b" + std::to_string(i));
  struct Case {
    const char* name;
    std::vector<fs::path> changed;
    Strings roots;
  };
  const Case cases[] = {
      {"two repositories",
       {"/home/u/b/.git/HEAD", "/home/u/a/.git/refs/heads/main", "/home/u/b/.git/index.lock",
        "/home/u/b/.git/refs/heads/x", "/home/u/a/.git/COMMIT_EDITMSG"},
       {"/home/u/b", "/home/u/a"}},
      {"twenty events in one", twenty, {"/home/u/one"}},
      {"not git activity",
       {"/home/u/a/src/main.c", "/home/u/a/.git/objects/ab/cdef", "/home/u/a/.git/index",
        "/home/u/.config/x/.git/HEAD", "/home/u/a/node_modules/m/.git/HEAD"},
       {}},
      {"outside home", {"/srv/r/.git/HEAD", "/home/user2/r/.git/HEAD"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RepoDiscovery::repositories(c.changed, h), c.roots);
  }
}

TEST_F(RepoDiscoveryTest, OnlyFoldersThatCanHoldReportedActivityAreWatched) {
  struct Case {
    const char* folder;
    bool watched;
  };
  const Case cases[] = {
      {"/home/u/code", true},
      {"/home/u/code/app/src", true},
      {"/home/u/code/app/.git", true},
      {"/home/u/code/app/.git/refs", true},
      {"/home/u/code/app/.git/refs/heads/build", true},
      {"/home/u/code/app/.git/objects", false},
      {"/home/u/code/app/.git/logs", false},
      {"/home/u/code/app/.git/objects/ab", false},
      {"/home/u/.git", false},
      {"/home/u/.cache", false},
      {"/home/u/code/.hidden/app", false},
      {"/home/u/code/node_modules", false},
      {"/home/u/Library", false},
      {"/home/u/code/build/app/.git", false},
      {"/home/u", false},
      {"/home/user2/code", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(RepoDiscovery::worthWatching(c.folder, "/home/u"), c.watched);
    EXPECT_EQ(RepoDiscovery::worthWatching(c.folder, "/home/u/"), c.watched);
  }
}

TEST_F(RepoDiscoveryTest, CommitsAreReportedAtOnceThenGatheredForALatency) {
  const fs::path a = home() / "code/a", b = home() / "code/b";
  makeRepo(a);
  makeRepo(b);
  commit(a, "1");
  commit(b, "1");
  std::unique_ptr<RepoDiscovery> discovery = start();
  ASSERT_NE(discovery, nullptr);
  // Object and log folders are left alone: home, code, and per repository its tree, .git, refs.
  EXPECT_LT(discovery->watchCount(), 16u);

  commit(a, "2");
  settle();
  EXPECT_EQ(found_, (Strings{a.string()}));

  // Within a second of that report the next changes wait, then come as one batch.
  commit(b, "2");
  commit(a, "3");
  commit(b, "3");
  settle();
  EXPECT_EQ(found_, (Strings{a.string()}));
  loop_.advance(RepoDiscovery::latency);
  EXPECT_EQ(found_, (Strings{a.string(), b.string(), a.string()}));

  // After a quiet second the next change is reported at once again.
  loop_.advance(RepoDiscovery::latency);
  found_.clear();
  git(b, {"checkout", "-q", "-b", "feature/x"});
  settle();
  EXPECT_EQ(found_, (Strings{b.string()}));
}

TEST_F(RepoDiscoveryTest, RepositoriesMadeLaterAreFollowedButHiddenOrSkippedOnesNever) {
  std::unique_ptr<RepoDiscovery> discovery = start();
  ASSERT_NE(discovery, nullptr);
  const fs::path fresh = home() / "work/deep/fresh";
  const fs::path hidden = home() / ".config/tool";
  const fs::path vendored = home() / "work/node_modules/pkg";
  makeRepo(fresh);
  makeRepo(hidden);
  makeRepo(vendored);
  settle();
  loop_.advance(RepoDiscovery::latency);
  found_.clear();
  commit(hidden, "1");
  commit(vendored, "1");
  commit(fresh, "1");
  settle();
  loop_.advance(RepoDiscovery::latency);
  EXPECT_EQ(found_, (Strings{fresh.string()}));
  // Outside home nothing is reported, even with home given with a trailing slash.
  found_.clear();
  std::unique_ptr<RepoDiscovery> slashed =
      RepoDiscovery::make(loop_, home().string() + "/",
                          [this](std::string root) { found_.push_back("slashed:" + root); });
  ASSERT_NE(slashed, nullptr);
  makeRepo(dir_.path() / "elsewhere");
  commit(dir_.path() / "elsewhere", "1");
  commit(fresh, "2");
  settle();
  loop_.advance(RepoDiscovery::latency);
  EXPECT_EQ(std::count(found_.begin(), found_.end(), "slashed:" + fresh.string()), 1);
  EXPECT_EQ(std::count(found_.begin(), found_.end(), fresh.string()), 1);
  EXPECT_EQ(found_.size(), 2u);
}

TEST_F(RepoDiscoveryTest, NothingArrivesAfterStopNotEvenAGatheredBatch) {
  const fs::path a = home() / "a", b = home() / "b";
  makeRepo(a);
  makeRepo(b);
  std::unique_ptr<RepoDiscovery> discovery = start();
  ASSERT_NE(discovery, nullptr);
  commit(a, "1");
  settle();
  ASSERT_EQ(found_.size(), 1u);
  commit(b, "1");
  settle();
  discovery->stop();
  EXPECT_FALSE(discovery->isRunning());
  discovery->stop();
  loop_.advance(RepoDiscovery::latency);
  commit(a, "2");
  settle();
  EXPECT_EQ(found_.size(), 1u);
  EXPECT_EQ(loop_.watchCount(), 0u);
  EXPECT_EQ(loop_.pendingTimers(), 0u);
}

TEST_F(RepoDiscoveryTest, ReceiverThatEndsTheDiscoveryGetsNoMoreOfTheBatch) {
  const fs::path a = home() / "a", b = home() / "b";
  makeRepo(a);
  makeRepo(b);
  std::unique_ptr<RepoDiscovery> discovery = start();
  ASSERT_NE(discovery, nullptr);
  onFound_ = [&discovery] { discovery.reset(); };
  commit(a, "1");
  commit(b, "1");
  settle();
  EXPECT_EQ(found_, (Strings{a.string()}));
  EXPECT_EQ(discovery, nullptr);
}

TEST_F(RepoDiscoveryTest, MissingHomeGivesNoDiscovery) {
  EXPECT_EQ(RepoDiscovery::make(loop_, dir_.path() / "nobody", [](std::string) {}), nullptr);
}

}  // namespace
}  // namespace tobrisk
