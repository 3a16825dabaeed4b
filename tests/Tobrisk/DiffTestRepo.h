#pragma once

// A real git repository in a temporary folder with two commits, and the change set between their
// trees, as the change monitor would make it.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "activity/ChangeSet.h"
#include "activity/GitChanges.h"
#include "TestSupport.h"
#include "app/Shell.h"

namespace tobrisk::test {

class DiffTestRepo {
 public:
  // The files of the first commit; then `edit` changes the tree for the second.
  explicit DiffTestRepo(const std::map<std::string, std::string>& files)
      : home_("HOME", (dir_.path() / "home").string()),
        noSystemConfig_("GIT_CONFIG_NOSYSTEM", "1") {
    std::filesystem::create_directories(dir_.path() / "home");
    repo_ = dir_.path() / "repo";
    std::filesystem::create_directories(repo_);
    git({"init", "-q"});
    for (const auto& [path, text] : files) writeFile(repo_ / path, text);
    base_ = commit();
  }

  const std::filesystem::path& path() const { return repo_; }
  void write(const std::string& path, const std::string& text) { writeFile(repo_ / path, text); }
  void move(const std::string& from, const std::string& to) { git({"mv", from, to}); }
  void remove(const std::string& path) { std::filesystem::remove(repo_ / path); }

  // Commits what is on disk and gives the change set from the first tree to this one.
  ChangeSet changeSet() {
    const std::string end = commit();
    ChangeSet set;
    set.repo = repo_.string();
    set.base = base_;
    set.end = end;
    set.files = GitChanges::parseNumstat(git({"diff", "--numstat", "-z", "-M", base_, end}));
    return set;
  }

  std::string git(std::vector<std::string> arguments) {
    std::vector<std::string> all = {"-c", "user.name=Test", "-c", "user.email=test@example.com"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    auto result = Shell::runBlocking(Shell::find("git").value_or("/usr/bin/git"), all,
                                     repo_.string(), {}, 20);
    EXPECT_TRUE(result && result->status == 0) << arguments.front();
    return result ? result->output : "";
  }

 private:
  std::string commit() {
    git({"add", "-A"});
    git({"commit", "-q", "--allow-empty", "-m", "step"});
    std::string tree = git({"rev-parse", "HEAD^{tree}"});
    while (!tree.empty() && (tree.back() == '\n' || tree.back() == ' ')) tree.pop_back();
    return tree;
  }

  ScopedTempDir dir_;
  ScopedEnv home_;
  ScopedEnv noSystemConfig_;
  std::filesystem::path repo_;
  std::string base_;
};

}  // namespace tobrisk::test
