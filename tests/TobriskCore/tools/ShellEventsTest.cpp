#include "tools/ShellEvents.h"

#include <gtest/gtest.h>

#include "session/SessionStore.h"
#include "TestSupport.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using ShellEvents::Phase;
using Words = std::vector<std::string>;

constexpr std::int32_t shellPID = 4242;
constexpr double shellStart = 1'699'999'000.25;

// A shell process that exists (or not), a fixed clock, and a count of notifications.
class ShellEventsTest : public ::testing::Test {
 protected:
  test::ScopedTempDir dir;
  double clock = 1'700'000'100;
  int notifications = 0;
  bool shellAlive = true;
  ShellEvents::Context context;

  void SetUp() override {
    context.sessionsFolder = dir.path() / "sessions";
    context.currentFolder = "/work/here";
    context.environment = {{"TMUX", ""}, {"TERM_PROGRAM", "tmux"}};
    context.now = [this] { return clock; };
    context.processInfo = [this](std::int32_t pid) -> std::optional<ProcessInspector::Info> {
      if (!shellAlive || pid != shellPID) return std::nullopt;
      return ProcessInspector::Info{pid, 1, "zsh", shellStart, "/dev/pts/7"};
    };
    context.postChangeNotification = [this] { ++notifications; };
  }

  void event(const std::string& phase, std::optional<std::string> exit, const std::string& command,
             const std::string& start = "1700000000") {
    Words words = {phase, "--pid", std::to_string(shellPID), "--start", start, "--cwd", "/repo"};
    if (exit) {
      words.push_back("--exit");
      words.push_back(*exit);
    }
    words.push_back("--");
    words.push_back(command);
    ShellEvents::runShellEvent(words, context);
  }

  std::optional<SessionRecord> record() const {
    fs::path file = SessionStore::fileURL(Source::build, "sh-4242", context.sessionsFolder);
    SessionStore::LoadResult result = SessionStore::load(file);
    return result.record;
  }
};

TEST_F(ShellEventsTest, FailedGitPushIsRecordedWithoutAStart) {
  event("end", "1", "git push");
  std::optional<SessionRecord> r = record();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->state, SessionState::failed);
  EXPECT_EQ(r->summary, "exit 1");
  EXPECT_EQ(r->detail, "git push");
  EXPECT_EQ(r->tool, "git");
  EXPECT_EQ(r->exitCode, 1);
  EXPECT_EQ(r->cwd, "/repo");
  EXPECT_EQ(r->lastEvent, "shell-end");
  EXPECT_EQ(r->turnStartedAt, 1'700'000'000);
  EXPECT_EQ(r->stateSince, clock);
  EXPECT_EQ(r->pid, shellPID);
  EXPECT_EQ(r->pidStartTime, shellStart);
  EXPECT_EQ(r->host.tty, "/dev/pts/7");
  EXPECT_TRUE(r->host.tmux);
  EXPECT_EQ(r->host.termProgram, "tmux");
  EXPECT_EQ(notifications, 1);
}

TEST_F(ShellEventsTest, RejectedEventsWriteNothingAndPostNothing) {
  event("end", "0", "git push");  // a successful push is not worth a record
  event("start", std::nullopt, "vim notes");
  ShellEvents::runShellEvent({"end", "--pid", "4242", "--start", "1", "--exit", "1", "make"},
                             context);  // no "--": the command is empty
  ShellEvents::runShellEvent({"stop", "--pid", "4242", "--start", "1", "--", "make"}, context);
  ShellEvents::runShellEvent({}, context);
  shellAlive = false;
  event("end", "2", "make");
  EXPECT_FALSE(fs::exists(context.sessionsFolder / "build-sh-4242.json"));
  EXPECT_EQ(notifications, 0);
}

TEST_F(ShellEventsTest, EndStateFollowsTheExitCode) {
  struct Case {
    std::optional<std::string> exit;
    SessionState state;
    std::optional<std::string> summary, detail;
    std::int32_t code;
  };
  const Case cases[] = {
      {"0", SessionState::done, "make build", std::nullopt, 0},
      {"130", SessionState::ended, "exit 130", "make build", 130},
      {"143", SessionState::ended, "exit 143", "make build", 143},
      {"2", SessionState::failed, "exit 2", "make build", 2},
      {"x", SessionState::done, "make build", std::nullopt, 0},  // not a number counts as 0
      {std::nullopt, SessionState::done, "make build", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exit.value_or("none"));
    event("end", c.exit, "make build");
    std::optional<SessionRecord> r = record();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->state, c.state);
    EXPECT_EQ(r->summary, c.summary);
    EXPECT_EQ(r->detail, c.detail);
    EXPECT_EQ(r->exitCode, c.code);
  }
}

TEST_F(ShellEventsTest, DeploymentsShowTheirProvider) {
  event("start", std::nullopt, "npm run deploy");
  std::optional<SessionRecord> r = record();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->state, SessionState::working);
  EXPECT_EQ(r->tool, "Deploy");
  EXPECT_EQ(r->summary, "Deploy");
  EXPECT_EQ(r->lastEvent, "shell-start");
  EXPECT_EQ(r->stateSince, 1'700'000'000);
  EXPECT_EQ(r->updatedAt, clock);
  EXPECT_FALSE(r->exitCode);

  event("end", "1", "npm run deploy");
  r = record();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->summary, "Deploy: exit 1");
  EXPECT_EQ(r->detail, "npm run deploy");
}

TEST_F(ShellEventsTest, LateStartNeverOverwritesTheEndOfTheSameCommand) {
  event("end", "0", "make build");
  std::optional<SessionRecord> ended = record();
  clock += 5;
  event("start", std::nullopt, "make build");
  EXPECT_EQ(record(), ended);

  event("start", std::nullopt, "make build", "1700000050");  // another command's start
  ASSERT_TRUE(record());
  EXPECT_EQ(record()->state, SessionState::working);
  event("start", std::nullopt, "make test", "1700000050");  // same start, last event a start
  EXPECT_EQ(record()->summary, "make test");
}

TEST_F(ShellEventsTest, ALateStartOfAnEarlierCommandNeverOverwritesALaterOne) {
  event("end", "1", "git push", "1700000060");
  std::optional<SessionRecord> later = record();
  event("start", std::nullopt, "make build", "1700000000");
  EXPECT_EQ(record(), later);
}

TEST_F(ShellEventsTest, OneRecordPerShellDescribesTheLatestCommand) {
  event("end", "2", "make build");
  event("end", "0", "cargo test", "1700000060");
  std::vector<SessionStore::LoadResult> all = SessionStore::loadAll(context.sessionsFolder);
  ASSERT_EQ(all.size(), 1u);
  ASSERT_TRUE(all[0].record);
  EXPECT_EQ(all[0].record->summary, "cargo test");
  EXPECT_EQ(all[0].record->tool, "cargo");
  EXPECT_FALSE(all[0].record->detail);
}

TEST_F(ShellEventsTest, ToolIsTheProgramWordAndTextIsRedacted) {
  struct Case {
    std::string command, tool;
  };
  const Case cases[] = {{"FOO=1 make build", "make"},
                        {"./scripts/build.sh", "build.sh"},
                        {"sudo make", "sudo"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    event("end", "1", c.command);
    ASSERT_TRUE(record());
    EXPECT_EQ(record()->tool, c.tool);
  }
  event("end", "1", "make TOKEN=hunter2secret");
  EXPECT_EQ(record()->detail, "make TOKEN=***");
}

TEST_F(ShellEventsTest, ParseReadsOptionsAndRejectsBadNumbers) {
  std::optional<ShellEvents::ShellEvent> e = ShellEvents::parse(
      {"end", "--pid", "1", "--pid", "+77", "--start", "12.5", "--cwd", "--odd", "--color", "x",
       "stray", "--exit", "3", "--", "git", "commit", "-m", "a b"});
  ASSERT_TRUE(e);
  EXPECT_EQ(e->phase, Phase::end);
  EXPECT_EQ(e->pid, 77);  // the later option wins
  EXPECT_EQ(e->started, 12.5);
  EXPECT_EQ(e->cwd, "--odd");  // a value is taken as it stands
  EXPECT_EQ(e->exit, 3);
  EXPECT_EQ(e->command, "git commit -m a b");
  EXPECT_TRUE(e->failed());

  for (const Words& bad : std::vector<Words>{
           {"start", "--start", "1", "--", "make"},
           {"start", "--pid", "99999999999", "--start", "1"},
           {"start", "--pid", "1", "--start", "nan"},
           {"start", "--pid", "1", "--start", "inf"},
           {"start", "--pid", "1", "--start", "1e999"},
           {"start", "--pid", "1", "--start", " 1"},
           {"start", "--pid", "1x", "--start", "1"},
           {"Start", "--pid", "1", "--start", "1"},
           {"start", "--pid", "1", "--start"}}) {
    SCOPED_TRACE(bad.back());
    EXPECT_FALSE(ShellEvents::parse(bad));
  }
  std::optional<ShellEvents::ShellEvent> quiet = ShellEvents::parse(
      {"end", "--pid", "1", "--start", "1", "--exit", "130", "--"});
  ASSERT_TRUE(quiet);
  EXPECT_FALSE(quiet->failed());
  EXPECT_EQ(quiet->command, "");
}

}  // namespace
}  // namespace tobrisk
