#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "ManualMainLoop.h"
#include "TestSupport.h"
#include "app/Shell.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::ScopedTempDir;

std::optional<Shell::Result> sh(const std::string& script, double timeout = 20,
                                const Shell::Environment& env = {},
                                const std::optional<std::string>& cwd = std::nullopt) {
  return Shell::runBlocking("/bin/sh", {"-c", script}, cwd, env, timeout);
}

std::map<std::string, std::string> parseEnv(const std::string& text) {
  std::map<std::string, std::string> env;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    auto equals = line.find('=');
    if (equals != std::string::npos) env[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return env;
}

TEST(Shell, OutputAndExitStatusOfTheChild) {
  auto result = sh("printf 'hello\\n'; echo ignored >&2; exit 3");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 3);
  EXPECT_EQ(result->output, "hello\n");
}

TEST(Shell, ArgumentsPassAsTheyAreWithoutAShell) {
  auto result = Shell::runBlocking("/usr/bin/printf", {"[%s]", "a b", "$HOME", "*", ""},
                                   std::nullopt, {}, 20);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->output, "[a b][$HOME][*][]");
}

TEST(Shell, ProgramThatCannotStartGivesNoResult) {
  ScopedTempDir dir;
  test::writeFile(dir.path() / "plain", "#!/bin/sh\necho hi\n", 0644);
  EXPECT_FALSE(Shell::runBlocking((dir.path() / "missing").string(), {}, std::nullopt, {}, 20));
  EXPECT_FALSE(Shell::runBlocking((dir.path() / "plain").string(), {}, std::nullopt, {}, 20));
  EXPECT_FALSE(Shell::runBlocking("/bin/true", {}, (dir.path() / "gone").string(), {}, 20));
}

TEST(Shell, WorkingFolderIsTheGivenOne) {
  ScopedTempDir dir;
  auto result = Shell::runBlocking("/bin/pwd", {"-P"}, dir.path().string(), {}, 20);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->output, fs::canonical(dir.path()).string() + "\n");
}

TEST(Shell, ChildEndedBySignalReportsTheSignal) {
  auto result = sh("echo before; kill -KILL $$");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, SIGKILL);
  EXPECT_EQ(result->output, "before\n");
}

TEST(Shell, OutputIsRepairedUTF8) {
  auto result = sh("printf 'ok\\377\\n'");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->output, "ok\xEF\xBF\xBD\n");
}

TEST(Shell, StandardInputIsAtEndAtOnce) {
  auto result = sh("cat; echo done", 20);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 0);
  EXPECT_EQ(result->output, "done\n");
}

TEST(Shell, TimeOutTerminatesAndKeepsEarlierOutput) {
  auto result = sh("echo before; exec sleep 30", 0.3);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, SIGTERM);
  EXPECT_EQ(result->output, "before\n");
}

TEST(Shell, ChildIgnoringTerminateIsKilledAfterTheGrace) {
  auto result = sh("trap '' TERM; echo stubborn; while :; do sleep 1; done", 0.3);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, SIGKILL);
  EXPECT_EQ(result->output, "stubborn\n");
}

TEST(Shell, GrandchildInTheGroupHoldingThePipeIsEndedAtTheTimeOut) {
  auto result = sh("sleep 30 & echo started", 0.3);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 0);
  EXPECT_EQ(result->output, "started\n");
}

TEST(Shell, GrandchildOutsideTheGroupCannotHoldTheCaller) {
  // The grandchild starts its own session, so no signal to the group reaches it; it still holds
  // the pipe open, and reading must stop anyway.
  auto result = sh("setsid sh -c 'echo $$; trap \"\" TERM; exec sleep 30' & wait", 0.3);
  ASSERT_TRUE(result);
  std::istringstream in(result->output);
  pid_t orphan = 0;
  in >> orphan;
  if (orphan > 0) ::kill(orphan, SIGKILL);
  EXPECT_GT(orphan, 0);
  // The shell itself went at the terminate signal.
  EXPECT_EQ(result->status, SIGTERM);
}

TEST(Shell, ChildGetsItsOwnProcessGroup) {
  auto result = sh("set -- $(cut -d' ' -f5 /proc/$$/stat); echo $$ $1");
  ASSERT_TRUE(result);
  std::istringstream in(result->output);
  long pid = 0, group = 0;
  in >> pid >> group;
  EXPECT_GT(pid, 0);
  EXPECT_EQ(pid, group);
  EXPECT_NE(group, static_cast<long>(::getpgrp()));
}

TEST(Shell, NoDescriptorOfTheAppLeaksIntoTheChild) {
  int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(leaky, 0);
  int high = ::dup2(leaky, 57);
  auto result = Shell::runBlocking("/bin/ls", {"/proc/self/fd"}, std::nullopt, {}, 20);
  ::close(leaky);
  ::close(high);
  ASSERT_TRUE(result);
  // ls lists its own directory descriptor (3) besides the three standard ones.
  EXPECT_EQ(result->output, "0\n1\n2\n3\n");
}

TEST(Shell, ChildEnvironmentAddsPromptsOffAndToolFolders) {
  ScopedEnv path("PATH", std::nullopt);
  ScopedEnv prompt("GIT_TERMINAL_PROMPT", "1");
  auto result = Shell::runBlocking("/usr/bin/env", {}, std::nullopt, {{"EXTRA", "x=y"}}, 20);
  ASSERT_TRUE(result);
  auto env = parseEnv(result->output);
  EXPECT_EQ(env["PATH"], "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin");
  EXPECT_EQ(env["GIT_TERMINAL_PROMPT"], "0");
  EXPECT_EQ(env["GH_PROMPT_DISABLED"], "1");
  EXPECT_EQ(env["EXTRA"], "x=y");
}

TEST(Shell, CallerEntriesReplaceEverythingSetBefore) {
  Shell::Environment own = {{"PATH", "/own/bin"}, {"HOME", "/h"}};
  Shell::Environment env = Shell::childEnvironment(own, {});
  EXPECT_EQ(env["PATH"], "/opt/homebrew/bin:/usr/local/bin:/own/bin");
  EXPECT_EQ(env["HOME"], "/h");
  env = Shell::childEnvironment(own, {{"PATH", "/mine"}, {"GH_PROMPT_DISABLED", "0"}});
  EXPECT_EQ(env["PATH"], "/mine");
  EXPECT_EQ(env["GH_PROMPT_DISABLED"], "0");
  EXPECT_EQ(env["GIT_TERMINAL_PROMPT"], "0");
}

TEST(Shell, EmptyOwnPathPutsNoWorkingFolderOnThePath) {
  // An empty element would make a child (git fetching, say) run programs from the repository it
  // works in.
  Shell::Environment env = Shell::childEnvironment({{"PATH", ""}}, {});
  EXPECT_EQ(env["PATH"], "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin");
}

TEST(Shell, RunDeliversTheResultOnTheMainLoop) {
  test::ManualMainLoop loop;
  std::vector<std::optional<Shell::Result>> delivered;
  std::thread::id mainThread = std::this_thread::get_id();
  auto done = [&](std::optional<Shell::Result> result) {
    EXPECT_EQ(std::this_thread::get_id(), mainThread);
    delivered.push_back(std::move(result));
  };
  Shell::run(loop, "/bin/echo", {"hi"}, std::nullopt, {}, 20, done);
  ASSERT_TRUE(loop.runUntil([&] { return delivered.size() == 1; }));
  Shell::run(loop, "/nonexistent/tool", {}, std::nullopt, {}, 20, done);
  ASSERT_TRUE(loop.runUntil([&] { return delivered.size() == 2; }));
  ASSERT_TRUE(delivered[0]);
  EXPECT_EQ(delivered[0]->output, "hi\n");
  EXPECT_FALSE(delivered[1]);
}

// Each child marks itself running in a folder for a while and counts the marks it sees: never more
// than the workers, and every run still gets its result.
TEST(Shell, RunsBeyondTheWorkerBoundWaitTheirTurn) {
  test::ManualMainLoop loop;
  ScopedTempDir dir;
  const std::string script =
      "touch \"$1/$$\"; sleep 0.2; n=$(ls \"$1\" | wc -l); rm \"$1/$$\"; echo $n";
  const std::size_t runs = 3 * Shell::maxWorkers;
  std::vector<int> seen;
  for (std::size_t i = 0; i < runs; ++i) {
    Shell::run(loop, "/bin/sh", {"-c", script, "sh", dir.path().string()}, std::nullopt, {}, 60,
               [&](std::optional<Shell::Result> result) {
                 seen.push_back(result && result->status == 0 ? std::stoi(result->output) : -1);
               });
  }
  ASSERT_TRUE(loop.runUntil([&] { return seen.size() == runs; }, 120));
  for (int running : seen) {
    EXPECT_GE(running, 1);
    EXPECT_LE(running, static_cast<int>(Shell::maxWorkers));
  }
}

TEST(Shell, FindTakesTheFirstExecutableFileInFolderOrder) {
  ScopedTempDir dir;
  fs::path first = dir.path() / "first", second = dir.path() / "second";
  test::writeFile(second / "tool", "", 0755);
  test::writeFile(first / "tool", "", 0755);
  test::writeFile(first / "plain", "", 0644);
  test::writeFile(second / "plain", "", 0755);
  test::writeFile(first / "only-text", "", 0644);
  fs::create_directories(first / "folder");
  fs::create_directory_symlink(second, first / "linked");
  std::vector<fs::path> folders = {first, second};
  struct Case {
    std::string name;
    std::optional<fs::path> found;
  };
  const Case cases[] = {{"tool", first / "tool"},      {"plain", second / "plain"},
                        {"only-text", std::nullopt},   {"folder", std::nullopt},
                        {"linked/tool", std::nullopt}, {"", std::nullopt},
                        {"..", std::nullopt},          {"missing", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> found = Shell::find(c.name, folders);
    EXPECT_EQ(found ? std::optional<fs::path>(*found) : std::nullopt, c.found);
  }
}

TEST(Shell, SearchFoldersHoldTheLinuxOnesAndTheHomeOnes) {
  ScopedEnv home("HOME", "/home/someone");
  std::vector<fs::path> folders = Shell::searchFolders();
  std::vector<fs::path> expected = {"/opt/homebrew/bin",
                                    "/usr/local/bin",
                                    "/usr/bin",
                                    "/bin",
                                    "/Applications/Docker.app/Contents/Resources/bin",
                                    "/home/someone/.docker/bin",
                                    "/home/someone/.orbstack/bin",
                                    "/home/someone/.local/bin"};
  EXPECT_EQ(folders, expected);
  EXPECT_TRUE(Shell::find("sh"));
}

}  // namespace
}  // namespace tobrisk
