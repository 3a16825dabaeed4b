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

TEST_F(FolderWatcherTest, DestroyedWatcherLeavesNoWatchOnTheLoop) {
  fs::create_directories(root());
  std::unique_ptr<FolderWatcher> watcher = watch();
  EXPECT_EQ(loop_.watchCount(), 1u);
  watcher.reset();
  EXPECT_EQ(loop_.watchCount(), 0u);
}

}  // namespace
}  // namespace tobrisk
