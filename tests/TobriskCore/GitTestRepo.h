#pragma once

// A real git repository in a temporary folder, for the tests of the git parsers. git runs with a
// home of its own and no system configuration, so the user's settings never leak in.

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace tobrisk::test {

class GitTestRepo {
 public:
  GitTestRepo() {
    std::filesystem::create_directories(root());
    env_["HOME"] = temp_.path().string();
    env_["GIT_CONFIG_NOSYSTEM"] = "1";
    env_["GIT_TERMINAL_PROMPT"] = "0";
    env_["GIT_AUTHOR_NAME"] = env_["GIT_COMMITTER_NAME"] = "Test";
    env_["GIT_AUTHOR_EMAIL"] = env_["GIT_COMMITTER_EMAIL"] = "test@example.com";
    env_["LC_ALL"] = "C";
    run({"init", "-q", "-b", "main"});
  }

  const std::filesystem::path& temp() const { return temp_.path(); }
  std::filesystem::path root() const { return temp_.path() / "repo"; }
  std::filesystem::path gitDirectory() const { return root() / ".git"; }

  // Runs git in the repository and returns its standard output; a failure fails the test.
  std::string git(std::initializer_list<std::string> args) { return run(args, true); }
  // Runs git and returns its exit status, for commands that are expected to fail (conflicts).
  int gitStatus(std::initializer_list<std::string> args) {
    return runProgram(programRun(args)).exitCode;
  }
  // Output without its final line feed, or nothing when git failed or printed nothing, as the git
  // monitor fills a snapshot field.
  std::optional<std::string> field(std::initializer_list<std::string> args) {
    ProgramResult result = runProgram(programRun(args));
    if (result.exitCode != 0) return std::nullopt;
    while (!result.out.empty() && (result.out.back() == '\n' || result.out.back() == '\r'))
      result.out.pop_back();
    if (result.out.empty()) return std::nullopt;
    return result.out;
  }

  void write(const std::string& relative, const std::string& text) {
    writeFile(root() / relative, text);
  }
  void commitAll(const std::string& message) {
    git({"add", "-A"});
    git({"commit", "-q", "-m", message});
  }

 private:
  ProgramRun programRun(std::initializer_list<std::string> args) const {
    ProgramRun run;
    run.argv = {"git"};
    run.argv.insert(run.argv.end(), args.begin(), args.end());
    run.env = env_;
    run.env->emplace("PATH", "/usr/bin:/bin:/usr/local/bin");
    run.cwd = root();
    return run;
  }
  std::string run(std::initializer_list<std::string> args, bool check = true) {
    ProgramResult result = runProgram(programRun(args));
    if (check) {
      std::string command = "git";
      for (const std::string& a : args) command += " " + a;
      EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.err;
    }
    return result.out;
  }

  ScopedTempDir temp_;
  Environment env_;
};

}  // namespace tobrisk::test
