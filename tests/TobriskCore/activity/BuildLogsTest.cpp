#include "activity/BuildLogs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestSupport.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::ScopedTempDir;

constexpr double now = 1'700'000'000;

void makeLog(const fs::path& path, double modified) {
  test::writeFile(path, "x");
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(modified);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(BuildLogs, LogURLIsTheRunIDInTheLogsFolder) {
  ScopedEnv home("TOBRISK_HOME", "/tmp/support");
  EXPECT_EQ(BuildLogs::logURL("run-3f2a9c1b"), fs::path("/tmp/support/logs/run-3f2a9c1b.log"));
}

TEST(BuildLogs, PruneKeepsTheNewestFiftyAndDeletesTheOldest) {
  ScopedTempDir dir;
  for (int i = 0; i < 60; ++i) makeLog(dir.path() / ("run-" + std::to_string(i) + ".log"), now - i);
  BuildLogs::prune(dir.path(), 7, 50, now);
  for (int i = 0; i < 60; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fs::exists(dir.path() / ("run-" + std::to_string(i) + ".log")), i < 50);
  }
}

TEST(BuildLogs, PruneDeletesOldLogsOnlyAndNeverOtherFiles) {
  ScopedTempDir dir;
  const double eightDays = 8 * 86400;
  makeLog(dir.path() / "old.log", now - eightDays);
  makeLog(dir.path() / "fresh.log", now - 3600);
  makeLog(dir.path() / "old.txt", now - eightDays);
  makeLog(dir.path() / "old.LOG", now - eightDays);
  makeLog(dir.path() / ".log", now - eightDays);
  fs::create_directory(dir.path() / "folder.log");
  makeLog(dir.path() / "folder.log" / "inside.log", now - eightDays);

  BuildLogs::prune(dir.path(), 7, 50, now);
  EXPECT_FALSE(fs::exists(dir.path() / "old.log"));
  EXPECT_TRUE(fs::exists(dir.path() / "fresh.log"));
  EXPECT_TRUE(fs::exists(dir.path() / "old.txt"));
  EXPECT_TRUE(fs::exists(dir.path() / "old.LOG"));
  EXPECT_TRUE(fs::exists(dir.path() / ".log"));
  EXPECT_TRUE(fs::exists(dir.path() / "folder.log" / "inside.log"));  // folders are not emptied
}

TEST(BuildLogs, PruneOfAMissingFolderDoesNothing) {
  ScopedTempDir dir;
  BuildLogs::prune(dir.path() / "missing", 7, 50, now);
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

}  // namespace
}  // namespace tobrisk
