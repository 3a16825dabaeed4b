#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/Error.h"
#include "TestSupport.h"
#include "session/TobriskPaths.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::ScopedTempDir;
using test::ScopedUmask;

TEST(TobriskPaths, SupportDirectory) {
  struct Case {
    std::string_view name;
    std::optional<std::string> tobriskHome, xdgDataHome;
    std::string expected;
  };
  const Case cases[] = {
      {"TOBRISK_HOME wins", "/srv/tb", "/data", "/srv/tb"},
      {"empty TOBRISK_HOME counts as unset", "", "/data", "/data/tobrisk"},
      {"relative TOBRISK_HOME is kept relative", "rel/dir", std::nullopt, "rel/dir"},
      {"tilde is not expanded", "~/tb", std::nullopt, "~/tb"},
      {"absolute XDG_DATA_HOME", std::nullopt, "/data", "/data/tobrisk"},
      {"relative XDG_DATA_HOME is ignored", std::nullopt, "data", "/home/x/.local/share/tobrisk"},
      {"empty XDG_DATA_HOME is ignored", std::nullopt, "", "/home/x/.local/share/tobrisk"},
      {"nothing set", std::nullopt, std::nullopt, "/home/x/.local/share/tobrisk"},
  };
  ScopedEnv home("HOME", "/home/x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv a("TOBRISK_HOME", c.tobriskHome);
    ScopedEnv b("XDG_DATA_HOME", c.xdgDataHome);
    EXPECT_EQ(TobriskPaths::supportDirectory(), fs::path(c.expected));
  }
}

TEST(TobriskPaths, HomeFallsBackToThePasswordDatabase) {
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  {
    ScopedEnv home("HOME", "");
    EXPECT_EQ(TobriskPaths::home(), fs::path(entry->pw_dir));
  }
  {
    ScopedEnv home("HOME", std::nullopt);
    EXPECT_EQ(TobriskPaths::home(), fs::path(entry->pw_dir));
  }
  ScopedEnv home("HOME", "/home/set");
  EXPECT_EQ(TobriskPaths::home(), fs::path("/home/set"));
}

TEST(TobriskPaths, FilesUnderSupportAndHome) {
  ScopedEnv home("HOME", "/h");
  ScopedEnv support("TOBRISK_HOME", "/s");
  struct Case {
    fs::path actual;
    std::string_view expected;
  };
  const Case cases[] = {
      {TobriskPaths::sessionsDirectory(), "/s/sessions"},
      {TobriskPaths::logsDirectory(), "/s/logs"},
      {TobriskPaths::backupsDirectory(), "/s/backups"},
      {TobriskPaths::binDirectory(), "/s/bin"},
      {TobriskPaths::installedHookBinary(), "/s/bin/tobrisk-hook"},
      {TobriskPaths::installedCLIBinary(), "/s/bin/tobrisk"},
      {TobriskPaths::approvalSocket(), "/s/approval.sock"},
      {TobriskPaths::alertSocket(), "/s/alert.sock"},
      {TobriskPaths::notifySocket(), "/s/notify.sock"},
      {TobriskPaths::claudeSettings(), "/h/.claude/settings.json"},
      {TobriskPaths::codexHooks(), "/h/.codex/hooks.json"},
      {TobriskPaths::grokHooks(), "/h/.grok/hooks/tobrisk.json"},
      {TobriskPaths::commandCodeSettings(), "/h/.commandcode/settings.json"},
      {TobriskPaths::devinConfig(), "/h/.config/devin/config.json"},
      {TobriskPaths::qwenSettings(), "/h/.qwen/settings.json"},
      {TobriskPaths::copilotHooks(), "/h/.copilot/hooks/tobrisk.json"},
      {TobriskPaths::piExtension(), "/h/.pi/agent/extensions/tobrisk.ts"},
      {TobriskPaths::kimiConfig(), "/h/.kimi/config.toml"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, fs::path(c.expected));
  EXPECT_EQ(TobriskPaths::managedMarker, "TOBRISK_MANAGED=1");
  EXPECT_EQ(TobriskPaths::darwinNotification, "com.tobrisk.state-changed");
  EXPECT_EQ(TobriskPaths::hookBinaryName, "tobrisk-hook");
  EXPECT_EQ(TobriskPaths::cliBinaryName, "tobrisk");
}

// Each socket moves to /tmp on its own once {support}/{name} reaches 100 bytes (UTF-8).
TEST(TobriskPaths, SocketPathsMoveToTmpPast99Bytes) {
  const std::string uid = std::to_string(::getuid());
  const std::string approvalTmp = "/tmp/tobrisk-" + uid + ".sock";
  const std::string alertTmp = "/tmp/tobrisk-" + uid + "-alert.sock";
  const std::string notifyTmp = "/tmp/tobrisk-" + uid + "-notify.sock";
  // "/" + filler + "/approval.sock": filler length = total - 15.
  auto supportFor = [](std::size_t approvalBytes, std::string_view unit = "a") {
    std::string filler;
    while (filler.size() + unit.size() <= approvalBytes - 15) filler += unit;
    while (filler.size() < approvalBytes - 15) filler += 'a';
    return "/" + filler;
  };
  struct Case {
    std::string_view name;
    std::string support;
    bool approvalMoves, alertMoves, notifyMoves;
  };
  const Case cases[] = {
      {"approval.sock at 99 bytes stays", supportFor(99), false, false, false},
      {"approval.sock at 100 bytes moves alone", supportFor(100), true, false, false},
      {"alert.sock at 100 bytes moves too", supportFor(103), true, true, true},
      {"alert.sock at 99 bytes stays, notify.sock at 100 moves", supportFor(102), true, false,
       true},
      {"bytes, not characters, count", supportFor(100, "é"), true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv support("TOBRISK_HOME", c.support);
    const fs::path approvalInside = fs::path(c.support) / "approval.sock";
    ASSERT_EQ(approvalInside.native().size() >= 100, c.approvalMoves);
    EXPECT_EQ(TobriskPaths::approvalSocket(),
              c.approvalMoves ? fs::path(approvalTmp) : approvalInside);
    EXPECT_EQ(TobriskPaths::alertSocket(),
              c.alertMoves ? fs::path(alertTmp) : fs::path(c.support) / "alert.sock");
    EXPECT_EQ(TobriskPaths::notifySocket(),
              c.notifyMoves ? fs::path(notifyTmp) : fs::path(c.support) / "notify.sock");
  }
}

TEST(TobriskPaths, KimiConfigPrefersTheFirstThatExists) {
  ScopedTempDir dir;
  ScopedEnv home("HOME", dir.path().string());
  const fs::path first = dir.path() / ".kimi/config.toml";
  const fs::path second = dir.path() / ".kimi-code/config.toml";
  EXPECT_EQ(TobriskPaths::kimiConfig(), first);
  test::writeFile(second, "x");
  EXPECT_EQ(TobriskPaths::kimiConfig(), second);
  fs::create_directories(first);  // any kind of file counts
  EXPECT_EQ(TobriskPaths::kimiConfig(), first);
}

TEST(TobriskPaths, EnsureDirectoryMakesEveryMissingFolder0700WhateverTheUmask) {
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0777}}) {
    SCOPED_TRACE(mask);
    ScopedTempDir dir;
    ScopedUmask umask(mask);
    const fs::path deep = dir.path() / "a/b/c";
    TobriskPaths::ensureDirectory(deep);
    for (const fs::path& folder : {dir.path() / "a", dir.path() / "a/b", deep}) {
      EXPECT_TRUE(fs::is_directory(folder));
      EXPECT_EQ(test::fileMode(folder), 0700u);
    }
  }
}

TEST(TobriskPaths, EnsureDirectoryLeavesExistingFoldersAsTheyAre) {
  ScopedTempDir dir;
  const fs::path existing = dir.path() / "open";
  ASSERT_EQ(::mkdir(existing.c_str(), 0755), 0);
  ::chmod(existing.c_str(), 0755);
  TobriskPaths::ensureDirectory(existing);
  TobriskPaths::ensureDirectory(existing / "inner/");
  EXPECT_EQ(test::fileMode(existing), 0755u);
  EXPECT_EQ(test::fileMode(existing / "inner"), 0700u);
}

TEST(TobriskPaths, EnsureDirectoryFailsWhereAPlainFileStands) {
  ScopedTempDir dir;
  test::writeFile(dir.path() / "file", "x");
  EXPECT_THROW(TobriskPaths::ensureDirectory(dir.path() / "file"), Error);
  EXPECT_THROW(TobriskPaths::ensureDirectory(dir.path() / "file/below"), Error);
  EXPECT_THROW(TobriskPaths::ensureDirectory(""), Error);
}

// Another user who can write to a folder of ours can plant records, programs and links in it.
TEST(TobriskPaths, EnsureDirectoryRefusesAFolderOthersCanChange) {
  struct Case {
    mode_t mode;
    bool refused;
  };
  const Case cases[] = {{0700, false}, {0755, false}, {0750, false},
                        {0770, true},  {0777, true},  {01777, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ScopedTempDir dir;
    const fs::path folder = dir.path() / "support";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    if (c.refused) {
      EXPECT_THROW(TobriskPaths::ensureDirectory(folder), Error);
      ASSERT_TRUE(TobriskPaths::folderProblem(folder));
      EXPECT_NE(TobriskPaths::folderProblem(folder)->find(folder.string()), std::string::npos);
      EXPECT_NE(TobriskPaths::folderProblem(folder)->find("other users"), std::string::npos);
    } else {
      EXPECT_NO_THROW(TobriskPaths::ensureDirectory(folder));
      EXPECT_FALSE(TobriskPaths::folderProblem(folder));
    }
  }
}

TEST(TobriskPaths, EnsureDirectoryRefusesAFolderOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  ScopedTempDir dir;
  const fs::path folder = dir.path() / "theirs";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  EXPECT_THROW(TobriskPaths::ensureDirectory(folder), Error);
  ASSERT_TRUE(TobriskPaths::folderProblem(folder));
  EXPECT_NE(TobriskPaths::folderProblem(folder)->find("another user"), std::string::npos);
}

TEST(TobriskPaths, SupportProblemLooksAtTheSupportFolderAndItsSubfolders) {
  for (std::string_view sub : {"", "sessions", "bin", "logs"}) {
    SCOPED_TRACE(sub);
    ScopedTempDir dir;
    ScopedEnv support("TOBRISK_HOME", dir.path().string());
    EXPECT_FALSE(TobriskPaths::supportProblem());  // missing subfolders are no problem
    const fs::path folder = sub.empty() ? dir.path() : dir.path() / sub;
    fs::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    ASSERT_TRUE(TobriskPaths::supportProblem());
    EXPECT_NE(TobriskPaths::supportProblem()->find(folder.string()), std::string::npos);
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    EXPECT_FALSE(TobriskPaths::supportProblem());
  }
}

// Writers in several processes create the sessions folder at the same moment; none may fail
// because another one got there first.
TEST(TobriskPaths, EnsureDirectorySucceedsWhenAnotherCreatesItFirst) {
  for (int round = 0; round < 20; ++round) {
    ScopedTempDir dir;
    const fs::path deep = dir.path() / "x/y/z/w";
    std::vector<pid_t> children;
    for (int i = 0; i < 6; ++i) {
      pid_t pid = ::fork();
      ASSERT_NE(pid, -1);
      if (pid == 0) {
        try {
          TobriskPaths::ensureDirectory(deep);
          ::_exit(0);
        } catch (...) {
          ::_exit(1);
        }
      }
      children.push_back(pid);
    }
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(test::fileMode(deep), 0700u);
  }
}

}  // namespace
}  // namespace tobrisk
