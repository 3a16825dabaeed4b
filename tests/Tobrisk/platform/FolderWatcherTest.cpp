#include "platform/FolderWatcher.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ManualMainLoop.h"
#include "TestSupport.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;

class FolderWatcherTest : public ::testing::Test {
 protected:
  std::unique_ptr<FolderWatcher> watch(FolderWatcher::Options options = {}) {
    return FolderWatcher::watch(loop_, root(), std::move(options),
                                [this](const std::vector<fs::path>& changed) {
                                  ++batches_;
                                  seen_.insert(seen_.end(), changed.begin(), changed.end());
                                });
  }

  fs::path root() const { return dir_.path() / "root"; }

  void settle() {
    while (loop_.pump(0.05)) {
    }
  }

  bool saw(const fs::path& path) const {
    return std::find(seen_.begin(), seen_.end(), path) != seen_.end();
  }

  test::ScopedTempDir dir_;
  test::ManualMainLoop loop_;
  std::vector<fs::path> seen_;
  int batches_ = 0;
};

TEST_F(FolderWatcherTest, MissingRootOrAFileIsNoWatch) {
  EXPECT_EQ(watch(), nullptr);
  test::writeFile(root(), "x");
  EXPECT_EQ(watch(), nullptr);
}

TEST_F(FolderWatcherTest, OneFolderReportsItsEntriesOnceEachAndNotDeeperOnes) {
  fs::create_directories(root() / "sub");
  std::unique_ptr<FolderWatcher> watcher = watch();
  ASSERT_NE(watcher, nullptr);
  EXPECT_EQ(watcher->watchCount(), 1u);
  test::writeFile(root() / ".a.tmp", "1");
  fs::rename(root() / ".a.tmp", root() / "a.json");
  test::writeFile(root() / "sub/deep.json", "1");
  fs::remove(root() / "a.json");
  settle();
  EXPECT_EQ(batches_, 1);
  EXPECT_TRUE(saw(root() / "a.json"));
  EXPECT_TRUE(saw(root() / ".a.tmp"));
  EXPECT_FALSE(saw(root() / "sub/deep.json"));
  EXPECT_EQ(std::count(seen_.begin(), seen_.end(), root() / "a.json"), 1);
}

TEST_F(FolderWatcherTest, TreeWatchJoinsNewFoldersAndWhatWasMadeInThemMeanwhile) {
  fs::create_directories(root() / "a/b");
  std::unique_ptr<FolderWatcher> watcher = watch({.recursive = true});
  ASSERT_NE(watcher, nullptr);
  EXPECT_EQ(watcher->watchCount(), 3u);
  fs::create_directories(root() / "new/inner");
  settle();
  EXPECT_EQ(watcher->watchCount(), 5u);
  test::writeFile(root() / "a/b/file", "1");
  test::writeFile(root() / "new/inner/file", "1");
  settle();
  EXPECT_TRUE(saw(root() / "a/b/file"));
  EXPECT_TRUE(saw(root() / "new/inner/file"));
  // A removed folder gives its watch back.
  fs::remove_all(root() / "new");
  settle();
  EXPECT_EQ(watcher->watchCount(), 3u);
}

TEST_F(FolderWatcherTest, TreeWatchStaysWithinItsBudgetAndSkipsWhatItIsTold) {
  for (const char* folder : {"a", "b", "c", "skip/x", "skip/y"}) fs::create_directories(root() / folder);
  std::unique_ptr<FolderWatcher> skipping =
      watch({.recursive = true, .descend = [](const fs::path& p) { return p.filename() != "skip"; }});
  ASSERT_NE(skipping, nullptr);
  EXPECT_EQ(skipping->watchCount(), 4u);
  EXPECT_FALSE(skipping->overBudget());

  std::unique_ptr<FolderWatcher> small = watch({.recursive = true, .maxWatches = 3});
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->watchCount(), 3u);
  EXPECT_TRUE(small->overBudget());
}

TEST_F(FolderWatcherTest, TreeBudgetGoesToShallowFoldersFirst) {
  fs::create_directories(root() / "a/deep/deeper/deepest");
  fs::create_directories(root() / "b");
  fs::create_directories(root() / "c");
  std::unique_ptr<FolderWatcher> watcher = watch({.recursive = true, .maxWatches = 4});
  ASSERT_NE(watcher, nullptr);
  EXPECT_TRUE(watcher->overBudget());
  test::writeFile(root() / "c/file", "1");
  test::writeFile(root() / "a/deep/file", "1");
  settle();
  EXPECT_TRUE(saw(root() / "c/file"));
  EXPECT_FALSE(saw(root() / "a/deep/file"));
}

TEST_F(FolderWatcherTest, SeveralRootsShareOneQueueAndMissingOnesAreLeftOut) {
  fs::create_directories(root() / "x");
  fs::create_directories(dir_.path() / "other");
  std::unique_ptr<FolderWatcher> watcher = FolderWatcher::watch(
      loop_, std::vector<fs::path>{root(), dir_.path() / "missing", dir_.path() / "other"},
      {.recursive = true}, [this](const std::vector<fs::path>& changed) {
        ++batches_;
        seen_.insert(seen_.end(), changed.begin(), changed.end());
      });
  ASSERT_NE(watcher, nullptr);
  EXPECT_EQ(watcher->watchCount(), 3u);
  EXPECT_EQ(loop_.watchCount(), 1u);
  test::writeFile(root() / "x/a", "1");
  test::writeFile(dir_.path() / "other/b", "1");
  settle();
  EXPECT_EQ(batches_, 1);
  EXPECT_TRUE(saw(root() / "x/a"));
  EXPECT_TRUE(saw(dir_.path() / "other/b"));
  EXPECT_EQ(FolderWatcher::watch(loop_, std::vector<fs::path>{dir_.path() / "missing"}, {},
                                 [](const std::vector<fs::path>&) {}),
            nullptr);
}

TEST_F(FolderWatcherTest, LatencyReportsTheFirstChangeAtOnceAndGathersTheRest) {
  fs::create_directories(root());
  std::unique_ptr<FolderWatcher> watcher = watch({.latency = 2});
  ASSERT_NE(watcher, nullptr);
  test::writeFile(root() / "first", "1");
  settle();
  EXPECT_EQ(batches_, 1);
  test::writeFile(root() / "second", "1");
  settle();
  test::writeFile(root() / "third", "1");
  test::writeFile(root() / "second", "2");
  settle();
  loop_.advance(1.9);
  EXPECT_EQ(batches_, 1);
  EXPECT_FALSE(saw(root() / "second"));
  loop_.advance(0.1);
  EXPECT_EQ(batches_, 2);
  EXPECT_EQ(std::count(seen_.begin(), seen_.end(), root() / "second"), 1);
  EXPECT_TRUE(saw(root() / "third"));
  // A gathered batch opens a new quiet time; one without changes ends it.
  test::writeFile(root() / "fourth", "1");
  settle();
  EXPECT_EQ(batches_, 2);
  loop_.advance(2);
  EXPECT_EQ(batches_, 3);
  loop_.advance(2);
  test::writeFile(root() / "fifth", "1");
  settle();
  EXPECT_EQ(batches_, 4);
  // Ending the watcher drops what it holds.
  test::writeFile(root() / "sixth", "1");
  settle();
  watcher.reset();
  loop_.advance(2);
  EXPECT_EQ(batches_, 4);
  EXPECT_EQ(loop_.pendingTimers(), 0u);
}

TEST_F(FolderWatcherTest, DestroyedWatcherLeavesNoWatchOnTheLoop) {
  fs::create_directories(root());
  std::unique_ptr<FolderWatcher> watcher = watch();
  EXPECT_EQ(loop_.watchCount(), 1u);
  watcher.reset();
  EXPECT_EQ(loop_.watchCount(), 0u);
}

}  // namespace
}  // namespace tobrisk
