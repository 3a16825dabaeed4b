#include "activity/ProjectRoot.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace tobrisk {
namespace {

using test::ScopedTempDir;
using test::writeFile;

TEST(ProjectRoot, FindsTheNearestMarkerInsideHomeOnly) {
  ScopedTempDir tmp;
  const std::string home = (tmp.path() / "home").string();
  writeFile(home + "/code/app/package.json", "{}");
  std::filesystem::create_directories(home + "/code/app/src/a/b");
  writeFile(home + "/package.json", "{}");  // never returned: the home folder itself
  writeFile((tmp.path() / "outside/Cargo.toml").string(), "");
  std::filesystem::create_directories(home + "/deep/1/2/3/4/5/6/7/8");
  writeFile(home + "/deep/go.mod", "");

  EXPECT_EQ(ProjectRoot::find(home + "/code/app", home), home + "/code/app");
  EXPECT_EQ(ProjectRoot::find(home + "/code/app/src/a/b", home), home + "/code/app");
  EXPECT_EQ(ProjectRoot::find(home + "/code/app/src/./a/../a/b/", home), home + "/code/app");
  EXPECT_EQ(ProjectRoot::find((tmp.path() / "outside").string(), home), std::nullopt);
  EXPECT_EQ(ProjectRoot::find(home, home), std::nullopt);
  // The start and 7 parents: deep/1/.../7 reaches deep (8th folder), deep/1/.../8 does not.
  EXPECT_EQ(ProjectRoot::find(home + "/deep/1/2/3/4/5/6/7", home), home + "/deep");
  EXPECT_EQ(ProjectRoot::find(home + "/deep/1/2/3/4/5/6/7/8", home), std::nullopt);
}

TEST(ProjectRoot, GitRootCountsAGitFileAndStopsAtHome) {
  ScopedTempDir tmp;
  const std::string home = (tmp.path() / "home").string();
  std::filesystem::create_directories(home + "/repo/.git");
  std::filesystem::create_directories(home + "/repo/sub/dir");
  writeFile(home + "/worktree/.git", "gitdir: /elsewhere\n");
  std::filesystem::create_directories(home + "/plain/dir");
  EXPECT_EQ(ProjectRoot::gitRoot(home + "/repo/sub/dir", home), home + "/repo");
  EXPECT_EQ(ProjectRoot::gitRoot(home + "/worktree", home), home + "/worktree");
  EXPECT_EQ(ProjectRoot::gitRoot(home + "/plain/dir", home), std::nullopt);
}

TEST(GitActivity, RepoRootOnlyForRefsAndMarksOfWatchableRepositories) {
  const std::string home = "/home/u";
  struct Case {
    std::string path;
    std::optional<std::string> root;
  };
  const Case cases[] = {
      {"/home/u/code/app/.git/refs/heads/main", "/home/u/code/app"},
      {"/home/u/code/app/.git/HEAD", "/home/u/code/app"},
      {"/home/u/code/app/.git/packed-refs", "/home/u/code/app"},
      {"/home/u/code/app/.git/index", std::nullopt},
      {"/home/u/code/app/.git/objects/ab/cd", std::nullopt},
      {"/home/u/code/app/.git/HEAD.lock", std::nullopt},
      {"/home/u/.git/HEAD", std::nullopt},
      {"/home/u/x/node_modules/pkg/.git/HEAD", std::nullopt},
      {"/home/u/build/app/.git/HEAD", std::nullopt},
      {"/home/u/code/vendor/.git/HEAD", std::nullopt},
      {"/home/u/.tools/app/.git/HEAD", std::nullopt},
      {"/home/u/a/.git/HEAD/b/.git/HEAD", std::nullopt},  // the first "/.git/" decides
      {"/home/u/a/.git/refs/b/.git/HEAD", "/home/u/a"},
      {"/home/uv/app/.git/HEAD", std::nullopt},
      {"/srv/app/.git/HEAD", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(GitActivity::repoRoot(c.path, home), c.root);
    // HOME may be set with a trailing slash; it names the same folder.
    EXPECT_EQ(GitActivity::repoRoot(c.path, home + "/"), c.root);
  }
}

}  // namespace
}  // namespace tobrisk
