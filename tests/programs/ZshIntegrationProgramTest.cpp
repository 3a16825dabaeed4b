// The zsh integration in a real interactive zsh inside tmux: the integration installed into a
// temporary ZDOTDIR, commands typed as keys, and the records the built tool writes for them.
#include <gtest/gtest.h>

#include <thread>

#include "session/SessionStore.h"
#include "installers/ShellIntegration.h"
#include "TestSupport.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using test::ProgramResult;
using test::ScopedEnv;
using test::ScopedTempDir;

class ZshIntegrationTest : public ::testing::Test {
 protected:
  ScopedTempDir dir;
  fs::path home = dir.path() / "home";
  fs::path support = dir.path() / "support";
  fs::path zdotdir = dir.path() / "zdot";
  fs::path repo = dir.path() / "repo";
  fs::path socket = dir.path() / "tmux.sock";
  bool started = false;

  void SetUp() override {
    if (::access("/usr/bin/zsh", X_OK) != 0 || ::access("/usr/bin/tmux", X_OK) != 0)
      GTEST_SKIP() << "zsh and tmux are needed (scripts/setup installs them)";
    fs::create_directories(home);
    fs::create_directories(repo);
    ASSERT_EQ(run({"git", "init", "-q", repo.string()}).exitCode, 0);
    test::writeFile(zdotdir / ".zshrc", "PROMPT='READY> '\n");
    {
      ScopedEnv supportHome("TOBRISK_HOME", support.string());
      // Two seconds: the script counts whole seconds, so with one a quick command that happens
      // to cross a second's boundary would count as long.
      ShellIntegration::install(TOBRISK_CLI_BINARY, 2, zdotdir / ".zshrc",
                                support / "shell" / "tobrisk.zsh");
    }
    ProgramResult tmux = run({"tmux", "-S", socket.string(), "-f", "/dev/null", "new-session",
                              "-d", "-s", "t", "-x", "160", "-y", "40", "-c", repo.string(),
                              "/usr/bin/zsh", "-i"});
    ASSERT_EQ(tmux.exitCode, 0) << tmux.err;
    started = true;
    ASSERT_TRUE(waitForPrompts(1)) << screen();
  }

  void TearDown() override {
    if (started) run({"tmux", "-S", socket.string(), "kill-server"});
  }

  test::Environment environment() const {
    return {{"HOME", home.string()},          {"ZDOTDIR", zdotdir.string()},
            {"TOBRISK_HOME", support.string()}, {"PATH", "/usr/local/bin:/usr/bin:/bin"},
            {"TERM", "xterm-256color"},        {"LANG", "C.UTF-8"}};
  }

  ProgramResult run(std::vector<std::string> argv) const {
    test::ProgramRun program;
    program.argv = std::move(argv);
    program.env = environment();
    program.cwd = dir.path();
    return test::runProgram(program);
  }

  std::string screen() const {
    return run({"tmux", "-S", socket.string(), "capture-pane", "-p", "-t", "t"}).out;
  }

  void type(const std::string& command) const {
    run({"tmux", "-S", socket.string(), "send-keys", "-t", "t", "-l", command});
    run({"tmux", "-S", socket.string(), "send-keys", "-t", "t", "Enter"});
  }

  std::int32_t shellPID() const {
    return std::stoi(
        run({"tmux", "-S", socket.string(), "display-message", "-p", "-t", "t", "#{pane_pid}"})
            .out);
  }

  // Polls `ready` every 0.1 s for up to 30 s.
  static bool waitUntil(const std::function<bool()>& ready) {
    for (int i = 0; i < 300; ++i) {
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Waits until the screen shows at least `count` prompts.
  bool waitForPrompts(std::size_t count) const {
    return waitUntil([&] {
      std::string text = screen();
      std::size_t seen = 0;
      for (std::size_t at = text.find("READY>"); at != std::string::npos;
           at = text.find("READY>", at + 1))
        ++seen;
      return seen >= count;
    });
  }

  fs::path recordFile() const {
    return SessionStore::fileURL(Source::build, "sh-" + std::to_string(shellPID()),
                                 support / "sessions");
  }

  // Waits for the shell's record to satisfy `done`; the last record read, or nothing.
  std::optional<SessionRecord> waitForRecord(
      const std::function<bool(const SessionRecord&)>& done) const {
    const fs::path file = recordFile();
    std::optional<SessionRecord> last;
    waitUntil([&] {
      last = SessionStore::load(file).record;
      return last && done(*last);
    });
    return last;
  }
};

TEST_F(ZshIntegrationTest, QuickLongAndFailingCommandsGiveTheirRecords) {
  // A quick ls reports nothing, not even after the minimum time has passed.
  type("ls");
  ASSERT_TRUE(waitForPrompts(2)) << screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  EXPECT_FALSE(fs::exists(recordFile()));

  // A long command shows as working once it has run for the minimum time, then as done.
  type("sleep 4");
  std::optional<SessionRecord> working =
      waitForRecord([](const SessionRecord& r) { return r.lastEvent == "shell-start"; });
  ASSERT_TRUE(working) << screen();
  EXPECT_EQ(working->state, SessionState::working);
  EXPECT_EQ(working->summary, "sleep 4");
  EXPECT_EQ(working->tool, "sleep");
  std::optional<SessionRecord> done =
      waitForRecord([](const SessionRecord& r) { return r.lastEvent == "shell-end"; });
  ASSERT_TRUE(done) << screen();
  EXPECT_EQ(done->state, SessionState::done);
  EXPECT_EQ(done->summary, "sleep 4");
  EXPECT_EQ(done->exitCode, 0);
  EXPECT_FALSE(done->detail);
  EXPECT_EQ(done->turnStartedAt, working->turnStartedAt);
  EXPECT_EQ(done->cwd, repo.string());
  EXPECT_EQ(done->pid, shellPID());
  EXPECT_TRUE(done->pidStartTime);
  EXPECT_TRUE(done->host.tmux);
  ASSERT_TRUE(done->host.tty);
  EXPECT_TRUE(done->host.tty->starts_with("/dev/pts/")) << *done->host.tty;
  ASSERT_TRUE(waitForPrompts(3)) << screen();

  // A git push that fails at once is reported by its end alone, and overwrites the record.
  type("git push");
  std::optional<SessionRecord> failed =
      waitForRecord([](const SessionRecord& r) { return r.detail == "git push"; });
  ASSERT_TRUE(failed) << screen();
  EXPECT_EQ(failed->state, SessionState::failed);
  EXPECT_EQ(failed->tool, "git");
  EXPECT_EQ(failed->lastEvent, "shell-end");
  ASSERT_TRUE(failed->exitCode);
  EXPECT_NE(*failed->exitCode, 0);
  EXPECT_EQ(failed->summary, "exit " + std::to_string(*failed->exitCode));

  std::vector<SessionStore::LoadResult> all = SessionStore::loadAll(support / "sessions");
  EXPECT_EQ(all.size(), 1u);  // one record for the shell, whatever it ran
}

}  // namespace
}  // namespace tobrisk
