#include <gtest/gtest.h>
#include <unistd.h>

#include "ManualMainLoop.h"
#include "TestSupport.h"
#include "app/FolderAccess.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;

TEST(FolderAccess, ReportsEachFolderThatExists) {
  test::ScopedTempDir home;
  fs::create_directories(home.path() / "Documents");
  fs::create_directories(home.path() / "Desktop");
  test::writeFile(home.path() / "Downloads", "a file, not a folder");
  std::map<std::string, bool> expected = {{"Desktop", true}, {"Documents", true}};
  EXPECT_EQ(FolderAccess::probe(home.path()), expected);
  fs::remove(home.path() / "Downloads");
  fs::create_directories(home.path() / "Downloads");
  EXPECT_EQ(FolderAccess::probe(home.path()).size(), 3u);
}

TEST(FolderAccess, UnlistableFolderIsFalse) {
  if (::geteuid() == 0) GTEST_SKIP() << "root lists every folder";
  test::ScopedTempDir home;
  fs::create_directories(home.path() / "Documents");
  fs::permissions(home.path() / "Documents", fs::perms::none);
  EXPECT_EQ(FolderAccess::probe(home.path()), (std::map<std::string, bool>{{"Documents", false}}));
  fs::permissions(home.path() / "Documents", fs::perms::owner_all);
}

TEST(FolderAccess, RequestPostsTheChangeOnTheMainLoopEachTime) {
  test::ScopedTempDir home;
  test::ScopedEnv homeVariable("HOME", home.path().string());
  fs::create_directories(home.path() / "Desktop");
  test::ManualMainLoop loop;
  NotificationCenter center;
  int changes = 0, answers = 0;
  Cancellable observation = center.observe(FolderAccess::folderAccessChanged, [&] { ++changes; });
  for (int round = 1; round <= 2; ++round) {
    std::map<std::string, bool> result;
    FolderAccess::request(loop, center, [&](std::map<std::string, bool> access) {
      // The change is posted before the caller hears the answer.
      EXPECT_EQ(changes, round);
      result = std::move(access);
      ++answers;
    });
    ASSERT_TRUE(loop.runUntil([&] { return answers == round; }));
    EXPECT_EQ(result, (std::map<std::string, bool>{{"Desktop", true}}));
  }
}

}  // namespace
}  // namespace tobrisk
