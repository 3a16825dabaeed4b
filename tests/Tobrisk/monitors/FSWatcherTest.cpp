#include "monitors/FSWatcher.h"

#include <gtest/gtest.h>

#include "ManualMainLoop.h"
#include "TestSupport.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;

class FSWatcherTest : public ::testing::Test {
 protected:
  std::unique_ptr<FSWatcher> watch(const std::vector<fs::path>& paths) {
    return FSWatcher::make(loop_, paths, [this] { ++calls_; });
  }

  void settle() {
    while (loop_.pump(0.05)) {
    }
  }

  test::ScopedTempDir dir_;
  test::ManualMainLoop loop_;
  int calls_ = 0;
};

TEST_F(FSWatcherTest, EmptyOrUnwatchableListGivesNoWatcherAndNoCalls) {
  EXPECT_EQ(watch({}), nullptr);
  EXPECT_EQ(watch({dir_.path() / "missing"}), nullptr);
  test::writeFile(dir_.path() / "file", "x");
  EXPECT_EQ(watch({dir_.path() / "file"}), nullptr);
  test::writeFile(dir_.path() / "file", "y");
  settle();
  EXPECT_EQ(calls_, 0);
  EXPECT_EQ(loop_.watchCount(), 0u);
}

TEST_F(FSWatcherTest, BurstsInAnyOfTheTreesCallOncePerBatch) {
  const fs::path one = dir_.path() / "one/.git", two = dir_.path() / "two/.git";
  fs::create_directories(one / "refs/heads");
  fs::create_directories(two / "logs");
  std::unique_ptr<FSWatcher> watcher = watch({one, dir_.path() / "gone", two});
  ASSERT_NE(watcher, nullptr);
  EXPECT_EQ(watcher->watchCount(), 5u);

  test::writeFile(one / "refs/heads/main", "1");
  settle();
  EXPECT_EQ(calls_, 1);
  for (int i = 0; i < 20; ++i) test::writeFile(two / "logs" / std::to_string(i), "x");
  test::writeFile(one / "HEAD", "ref");
  settle();
  EXPECT_EQ(calls_, 1);
  loop_.advance(FSWatcher::latency);
  EXPECT_EQ(calls_, 2);

  // A stopped watcher drops what it gathered and hears nothing more; stopping twice is harmless.
  loop_.advance(FSWatcher::latency);
  test::writeFile(two / "logs/a", "x");
  settle();
  EXPECT_EQ(calls_, 3);
  test::writeFile(two / "logs/b", "x");
  settle();
  watcher->stop();
  watcher->stop();
  loop_.advance(FSWatcher::latency);
  test::writeFile(one / "HEAD", "again");
  settle();
  EXPECT_EQ(calls_, 3);
  EXPECT_FALSE(watcher->isRunning());
  EXPECT_EQ(loop_.watchCount(), 0u);
}

}  // namespace
}  // namespace tobrisk
