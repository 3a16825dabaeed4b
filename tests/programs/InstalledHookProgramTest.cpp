// The hook command as the installers write it, run the way agents run it: /bin/sh -c with the
// event on standard input, reaching a stand-in relay whose path needs quoting.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "installers/HookInstaller.h"
#include "installers/HookTarget.h"
#include "foundation/OrderedJSON.h"
#include "TestSupport.h"

#ifdef TOBRISK_HOOKS_DRIVER

namespace tobrisk {
namespace {

namespace fs = std::filesystem;

class InstalledHookProgramTest : public ::testing::Test {
 protected:
  test::ScopedTempDir temp_;
  fs::path home_ = temp_.path() / "home";
  fs::path relay_ = temp_.path() / "it's a \"dir\" $HOME" / "tobrisk-hook";
  fs::path lastCall_ = relay_.parent_path() / "last-call";
  test::Environment env_ = environment();

  void SetUp() override {
    fs::create_directories(home_);
    // Records its arguments, whether the marker reached its environment, and its input.
    test::writeFile(
        relay_,
        "#!/bin/sh\n"
        "out=\"$(dirname \"$0\")/last-call\"\n"
        "{ printf '%s\\n' \"$@\"; echo \"managed=$TOBRISK_MANAGED\"; cat; } > \"$out\"\n",
        0755);
  }

  test::Environment environment() const {
    test::Environment env = test::currentEnvironment();
    env["HOME"] = home_.string();
    env["TOBRISK_HOME"] = (temp_.path() / "support").string();
    env.erase("TOBRISK_MANAGED");
    return env;
  }

  test::ProgramResult driver(const std::vector<std::string>& args) {
    test::ProgramRun run;
    run.argv = {TOBRISK_HOOKS_DRIVER};
    run.argv.insert(run.argv.end(), args.begin(), args.end());
    run.env = env_;
    return test::runProgram(run);
  }

  fs::path configFile(Source source) const {
    test::ScopedEnv home("HOME", home_.string());
    return HookTarget::target(source).fileURL;
  }

  // The command of the first own entry in the agent's file, read as the agent reads it.
  std::string installedCommand(Source source) const {
    const std::string text = test::readFile(configFile(source));
    if (source != Source::kimi) {
      std::vector<std::string> commands =
          HookInstaller::managedCommands(OrderedJSON::parse(text), {"hooks"});
      return commands.empty() ? std::string() : commands.front();
    }
    // A TOML basic string; the installer escapes only what this loop undoes here.
    std::size_t at = text.find("\ncommand = \"");
    if (at == std::string::npos) return {};
    std::string command;
    for (std::size_t i = at + 12; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] == '\\') ++i;
      command += text[i];
    }
    return command;
  }
};

TEST_F(InstalledHookProgramTest, TheInstalledCommandReachesTheRelayWithItsArguments) {
  const std::string event = R"({"hook_event_name":"Stop","session_id":"s-1","cwd":"/w"})";
  for (Source source : {Source::claude, Source::codex, Source::grok, Source::commandcode,
                        Source::devin, Source::qwen, Source::copilot, Source::kimi}) {
    const std::string name(rawValue(source));
    SCOPED_TRACE(name);
    test::ProgramResult installed = driver({"install", name, "--relay", relay_.string()});
    ASSERT_EQ(installed.exitCode, 0) << installed.err;
    EXPECT_EQ(driver({"status", name, "--relay", relay_.string()}).out, "installed\n");

    const std::string command = installedCommand(source);
    ASSERT_FALSE(command.empty());
    fs::remove(lastCall_);
    test::ProgramRun run;
    run.argv = {"/bin/sh", "-c", command};
    run.env = env_;
    run.stdinData = event;
    run.cwd = temp_.path();
    test::ProgramResult ran = test::runProgram(run);
    ASSERT_EQ(ran.exitCode, 0) << ran.err;

    std::string expected = "--source\n" + name + "\n";
    // The agent's shell expands $PPID to its parent: the agent, here this test.
    if (source == Source::claude || source == Source::codex) {
      expected += "--ppid\n" + std::to_string(::getpid()) + "\n";
    }
    EXPECT_EQ(test::readFile(lastCall_), expected + "managed=1\n" + event);

    ASSERT_EQ(driver({"uninstall", name}).exitCode, 0);
    EXPECT_EQ(driver({"status", name, "--relay", relay_.string()}).out, "notInstalled\n");
  }
}

TEST_F(InstalledHookProgramTest, TheDriverRefusesAFileThatDoesNotParse) {
  const fs::path settings = configFile(Source::claude);
  test::writeFile(settings, "{\n  // keep me\n}\n", 0600);
  test::ProgramResult status = driver({"status", "claude", "--relay", relay_.string()});
  EXPECT_EQ(status.out, "unreadable: Invalid JSON near byte 4\n");
  test::ProgramResult install = driver({"install", "claude", "--relay", relay_.string()});
  EXPECT_EQ(install.exitCode, 1);
  EXPECT_NE(install.err.find("Invalid JSON near byte 4"), std::string::npos) << install.err;
  EXPECT_EQ(test::readFile(settings), "{\n  // keep me\n}\n");
  EXPECT_EQ(driver({"install", "build"}).exitCode, 2);
  EXPECT_EQ(driver({"launch", "claude"}).exitCode, 2);
}

TEST_F(InstalledHookProgramTest, TheDefaultRelayIsTheInstalledOne) {
  ASSERT_EQ(driver({"install", "commandcode"}).exitCode, 0);
  const std::string installedRelay = (temp_.path() / "support" / "bin" / "tobrisk-hook").string();
  EXPECT_EQ(
      installedCommand(Source::commandcode),
      "TOBRISK_MANAGED=1 " + HookInstaller::shellQuoted(installedRelay) + " --source commandcode");
  // The relay is not there yet: stale, which the app's launch repair acts on.
  EXPECT_EQ(driver({"status", "commandcode"}).out, "stale\n");
}

}  // namespace
}  // namespace tobrisk

#endif
