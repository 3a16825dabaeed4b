#pragma once

// A stand-in for the GitHub command-line tool, run as a real child process: it answers each
// argument list from a file, a repository lookup from a ".gh-slug" file in its working folder, and
// logs every call as "{working folder}|{arguments}". While the gate file exists each call waits.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace tobrisk::test {

class FakeGitHubTool {
 public:
  explicit FakeGitHubTool(std::filesystem::path dir) : dir_(std::move(dir)) {
    writeFile(program(),
              "#!/bin/sh\n"
              "d='" +
                  dir_.string() +
                  "'\n"
                  "while [ -e \"$d/gate\" ]; do sleep 0.02; done\n"
                  "printf '%s|%s\\n' \"$PWD\" \"$*\" >> \"$d/calls\"\n"
                  "if [ \"$1\" = repo ]; then\n"
                  "  [ -f .gh-slug ] || exit 1\n"
                  "  cat .gh-slug; exit 0\n"
                  "fi\n"
                  "f=\"$d/answers/$(printf '%s' \"$*\" | tr -c 'A-Za-z0-9' '_')\"\n"
                  "[ -f \"$f\" ] || exit 1\n"
                  "cat \"$f\"\n"
                  "[ -f \"$f.status\" ] && exit \"$(cat \"$f.status\")\"\n"
                  "exit 0\n",
              0755);
  }

  std::vector<std::filesystem::path> folders() const { return {dir_ / "bin"}; }
  std::filesystem::path program() const { return dir_ / "bin/gh"; }

  // The output and exit status for the arguments joined by blanks.
  void answer(const std::string& arguments, const std::string& output, int status = 0) {
    writeFile(answerFile(arguments), output);
    std::filesystem::remove(answerFile(arguments).string() + ".status");
    if (status != 0) writeFile(answerFile(arguments).string() + ".status", std::to_string(status));
  }
  void forget(const std::string& arguments) {
    std::filesystem::remove(answerFile(arguments));
    std::filesystem::remove(answerFile(arguments).string() + ".status");
  }

  void close() { writeFile(dir_ / "gate", ""); }
  void open() { std::filesystem::remove(dir_ / "gate"); }

  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    std::istringstream in(readFile(dir_ / "calls"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Calls whose arguments are exactly these.
  long count(const std::string& arguments) const {
    const std::vector<std::string> all = calls();
    return std::count_if(all.begin(), all.end(), [&](const std::string& line) {
      return line.substr(line.find('|') + 1) == arguments;
    });
  }
  void clearCalls() { std::filesystem::remove(dir_ / "calls"); }

 private:
  std::filesystem::path answerFile(std::string arguments) const {
    std::replace_if(
        arguments.begin(), arguments.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
    return dir_ / "answers" / arguments;
  }

  std::filesystem::path dir_;
};

}  // namespace tobrisk::test
