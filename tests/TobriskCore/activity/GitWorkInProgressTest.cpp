#include <gtest/gtest.h>

#include <unordered_set>

#include "GitTestRepo.h"
#include "activity/GitWorkInProgress.h"
#include "TestSupport.h"

namespace tobrisk {
namespace {

TEST(GitWorkInProgress, TextValuesBothWays) {
  for (GitWorkInProgress::Value value :
       {GitWorkInProgress::merge, GitWorkInProgress::rebase, GitWorkInProgress::cherryPick,
        GitWorkInProgress::revert}) {
    const GitWorkInProgress operation(value);
    EXPECT_EQ(GitWorkInProgress::fromRawValue(operation.rawValue()), operation);
  }
  EXPECT_EQ(GitWorkInProgress(GitWorkInProgress::cherryPick).rawValue(), "cherry-pick");
  EXPECT_EQ(GitWorkInProgress::fromRawValue("cherryPick"), std::nullopt);
  EXPECT_EQ(GitWorkInProgress::fromRawValue("Merge"), std::nullopt);
  std::unordered_set<GitWorkInProgress> set = {GitWorkInProgress::merge, GitWorkInProgress::merge};
  EXPECT_EQ(set.size(), 1u);
}

TEST(GitWorkInProgress, MarkersByNameInOrder) {
  test::ScopedTempDir tmp;
  const auto git = tmp.path() / ".git";
  std::filesystem::create_directories(git);
  EXPECT_EQ(GitWorkInProgress::detect(git), std::nullopt);
  EXPECT_EQ(GitWorkInProgress::detect(tmp.path() / "missing"), std::nullopt);
  test::writeFile(git / "REVERT_HEAD", "");
  EXPECT_EQ(GitWorkInProgress::detect(git), GitWorkInProgress::revert);
  test::writeFile(git / "CHERRY_PICK_HEAD", "");
  EXPECT_EQ(GitWorkInProgress::detect(git), GitWorkInProgress::cherryPick);
  // A folder counts like a file.
  std::filesystem::create_directories(git / "MERGE_HEAD");
  EXPECT_EQ(GitWorkInProgress::detect(git), GitWorkInProgress::merge);
  test::writeFile(git / "rebase-apply", "");
  EXPECT_EQ(GitWorkInProgress::detect(git), GitWorkInProgress::rebase);
}

TEST(GitWorkInProgress, ConflictsOfTheInstalledGit) {
  test::GitTestRepo repo;
  repo.write("a.txt", "base\n");
  repo.commitAll("Base");
  repo.git({"checkout", "-q", "-b", "other"});
  repo.write("a.txt", "other\n");
  repo.commitAll("Other");
  repo.git({"checkout", "-q", "main"});
  repo.write("a.txt", "main\n");
  repo.commitAll("Main");
  EXPECT_EQ(GitWorkInProgress::detect(repo.gitDirectory()), std::nullopt);

  struct Case {
    std::string name;
    std::initializer_list<std::string> start, abort;
    GitWorkInProgress expected;
  };
  const Case cases[] = {
      {"merge", {"merge", "other"}, {"merge", "--abort"}, GitWorkInProgress::merge},
      {"rebase", {"rebase", "other"}, {"rebase", "--abort"}, GitWorkInProgress::rebase},
      {"cherry-pick",
       {"cherry-pick", "other"},
       {"cherry-pick", "--abort"},
       GitWorkInProgress::cherryPick},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(repo.gitStatus(c.start), 0);  // stops at the conflict
    EXPECT_EQ(GitWorkInProgress::detect(repo.gitDirectory()), c.expected);
    repo.gitStatus(c.abort);
    EXPECT_EQ(GitWorkInProgress::detect(repo.gitDirectory()), std::nullopt);
  }
  repo.write("a.txt", "main, later\n");
  repo.commitAll("Later");
  EXPECT_NE(repo.gitStatus({"revert", "--no-edit", "HEAD~1"}), 0);
  EXPECT_EQ(GitWorkInProgress::detect(repo.gitDirectory()), GitWorkInProgress::revert);
}

}  // namespace
}  // namespace tobrisk
