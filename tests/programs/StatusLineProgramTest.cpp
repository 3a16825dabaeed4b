// The built tobrisk-hook in its status-line mode, run the way Claude Code runs a status-line
// command: through /bin/sh -c, the status JSON on standard input, the output shown as the line.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "foundation/OrderedJSON.h"
#include "TestSupport.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;

const fs::path data = fs::path(TOBRISK_TEST_DATA) / "usage";

class StatusLineProgramTest : public ::testing::Test {
 protected:
  test::ScopedTempDir temp_;
  fs::path home_ = temp_.path() / "home";
  fs::path support_ = temp_.path() / "support";
  fs::path snapshot_ = support_ / "usage" / "claude.json";
  std::string input_ = test::readFile(data / "claude-statusline-input.json");

  void SetUp() override { fs::create_directories(home_); }

  // What an earlier installation saved from the user's settings.
  void saveCommand(const std::string& command) {
    test::writeFile(support_ / "statusline-original.json",
                    "{\"type\":\"command\",\"command\":" + OrderedJSON::quote(command) + "}", 0600);
  }

  test::ProgramResult statusLine(const std::string& input,
                                 const std::string& arguments = "--statusline",
                                 double timeoutSeconds = 20) {
    test::ProgramRun run;
    run.argv = {"/bin/sh", "-c", "'" TOBRISK_HOOK_BINARY "' " + arguments};
    run.env = test::currentEnvironment();
    (*run.env)["HOME"] = home_.string();
    (*run.env)["TOBRISK_HOME"] = support_.string();
    run.stdinData = input;
    run.timeoutSeconds = timeoutSeconds;
    return test::runProgram(run);
  }
};

TEST_F(StatusLineProgramTest, WithoutASavedCommandTheSnapshotIsStillKept) {
  const test::ProgramResult result = statusLine(input_);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  const JSONValue snapshot = OrderedJSON::parse(test::readFile(snapshot_));
  // The same limits, keys sorted.
  EXPECT_EQ(OrderedJSON::compact(*snapshot["rate_limits"]),
            OrderedJSON::compact(*OrderedJSON::parse(input_)["rate_limits"], true));
  EXPECT_TRUE(snapshot["updatedAt"]->doubleValue().has_value());
  EXPECT_EQ(test::fileMode(snapshot_), 0600);
  EXPECT_EQ(test::fileMode(snapshot_.parent_path()), 0700);
}

TEST_F(StatusLineProgramTest, SavedCommandsOutputAndExitStatusPassThrough) {
  saveCommand("printf 'main | %s\\n' \"$(cat | wc -c)\"; echo warning >&2; exit 3");
  const test::ProgramResult result = statusLine(input_);
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.out, "main | " + std::to_string(input_.size()) + "\n");
  EXPECT_EQ(result.err, "warning\n");
  EXPECT_TRUE(fs::exists(snapshot_));
}

TEST_F(StatusLineProgramTest, InputWithoutUsageWritesNoSnapshotButTheCommandStillRuns) {
  saveCommand("cat");
  const test::ProgramResult result = statusLine("not json at all");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "not json at all");
  EXPECT_FALSE(fs::exists(snapshot_));
}

TEST_F(StatusLineProgramTest, ACommandThatIgnoresItsInputEndsTheRelay) {
  // A background child keeps the input pipe open and never reads it: a relay that wrote all of a
  // large input before waiting would hang for as long as that child lives.
  const fs::path pidFile = temp_.path() / "holder.pid";
  saveCommand("exec 3<&0; sleep 60 >/dev/null 2>&1 & echo $! > '" + pidFile.string() +
              "'; echo line");
  std::string big = input_;
  big.insert(big.rfind('}'), ",\"padding\":\"" + std::string(2 << 20, 'p') + "\"");
  const test::ProgramResult result = statusLine(big, "--statusline", /*timeoutSeconds=*/10);
  const std::string holder = test::readFile(pidFile);
  if (!holder.empty()) ::kill(static_cast<pid_t>(std::stol(holder)), SIGKILL);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "line\n");
  EXPECT_TRUE(fs::exists(snapshot_));
}

TEST_F(StatusLineProgramTest, InputBeyondTheSnapshotLimitStillReachesTheCommandWhole) {
  saveCommand("wc -c");
  const std::string huge(5 << 20, 'x');
  const test::ProgramResult result = statusLine(huge);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(std::stoul(result.out), huge.size());
  EXPECT_FALSE(fs::exists(snapshot_));
}

TEST_F(StatusLineProgramTest, TheCommandGetsTheOrdinaryBrokenPipeSignal) {
  // With SIGPIPE still ignored, yes would fail on a write error and complain on stderr.
  saveCommand("yes | head -n 1");
  const test::ProgramResult result = statusLine(input_);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "y\n");
  EXPECT_EQ(result.err, "");
}

TEST_F(StatusLineProgramTest, SignalledCommandAndBrokenSavedFiles) {
  saveCommand("kill -KILL $$");
  EXPECT_EQ(statusLine(input_).exitCode, 128 + 9);

  struct Case {
    const char* name;
    std::string saved;
  };
  const Case cases[] = {
      {"not JSON", "{\"command\": "},
      {"command that is a number", R"({"type":"command","command":42})"},
      {"no command", R"({"type":"static","text":"hi"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(support_ / "statusline-original.json", c.saved);
    const test::ProgramResult result = statusLine(input_);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(StatusLineProgramTest, OtherArgumentsAndAnEventDoNotLeaveTheMode) {
  saveCommand("echo status");
  const std::string event = R"({"session_id":"s-1","cwd":"/home/u/app","hook_event_name":"Stop"})";
  const test::ProgramResult result = statusLine(event, "--source codex --ppid 1 --statusline");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "status\n");
  EXPECT_FALSE(fs::exists(support_ / "sessions"));
}

}  // namespace
}  // namespace tobrisk
