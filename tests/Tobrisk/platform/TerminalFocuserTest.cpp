#include "platform/TerminalFocuser.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "session/ProcessInspector.h"
#include "TestSupport.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;

class FakeWindows final : public WindowSystem {
 public:
  std::vector<ClientWindow> clientWindows() override {
    ++listings;
    return windows;
  }
  bool activate(std::uint32_t window) override {
    activated.push_back(window);
    return activates;
  }
  std::vector<ClientWindow> windows;
  std::vector<std::uint32_t> activated;
  int listings = 0;
  bool activates = true;
};

// A child of the test process standing in for an agent: its parent owns the "terminal" windows.
class Agent {
 public:
  Agent() {
    char sleep[] = "sleep";
    char seconds[] = "60";
    char* argv[] = {sleep, seconds, nullptr};
    if (::posix_spawnp(&pid_, "sleep", nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~Agent() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  SessionRecord record(bool tmux = false, std::optional<std::string> tty = std::nullopt) const {
    SessionRecord r(Source::claude, "s", "/w", 0);
    r.pid = pid_;
    r.pidStartTime = ProcessInspector::info(pid_)->startTime;
    r.host.tmux = tmux;
    r.host.tty = std::move(tty);
    return r;
  }
  std::int32_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

TEST(TerminalFocuser, OnlyPseudoTerminalPathsAreMatchedAgainstTmux) {
  const std::pair<const char*, bool> cases[] = {
      {"/dev/pts/0", true},    {"/dev/pts/123456", true}, {"/dev/pts/1234567", false},
      {"/dev/pts/", false},    {"/dev/pts/3 ", false},    {"/dev/pts/3;ls", false},
      {"/dev/ttys003", false}, {"/dev/tty1", false},      {"", false},
  };
  for (auto [tty, matches] : cases) {
    SCOPED_TRACE(tty);
    EXPECT_EQ(TerminalFocuser::isPaneTTY(tty), matches);
  }
}

TEST(TerminalFocuser, WindowOfTheNearestAncestorIsRaised) {
  Agent agent;
  const std::int32_t terminal = ::getpid();
  struct Case {
    const char* name;
    std::vector<ClientWindow> windows;
    std::vector<std::uint32_t> activated;
    FocusResult result;
  };
  const Case cases[] = {
      {"terminal with one window", {{5, 1}, {7, terminal}}, {7}, FocusResult::tabSelected},
      {"agent's own window first", {{9, terminal}, {8, agent.pid()}}, {8}, FocusResult::tabSelected},
      {"terminal with several windows", {{3, terminal}, {4, terminal}}, {3}, FocusResult::appOnly},
      {"no window of the ancestry", {{5, 1}, {6, 0}}, {}, FocusResult::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWindows windows;
    windows.windows = c.windows;
    TerminalFocuser focuser(windows);
    EXPECT_EQ(focuser.focus(agent.record()), c.result);
    EXPECT_EQ(windows.activated, c.activated);
  }
}

TEST(TerminalFocuser, WithoutALiveAgentNothingIsAsked) {
  Agent agent;
  FakeWindows windows;
  windows.windows = {{7, ::getpid()}};
  TerminalFocuser focuser(windows);
  SessionRecord reused = agent.record();
  *reused.pidStartTime -= 5;
  SessionRecord noProcess = agent.record();
  noProcess.pid.reset();
  for (const SessionRecord& record : {reused, noProcess}) {
    EXPECT_EQ(focuser.focus(record), FocusResult::failed);
  }
  EXPECT_EQ(windows.listings, 0);
  windows.activates = false;
  EXPECT_EQ(focuser.focus(agent.record()), FocusResult::failed);
}

// A tmux server of the test's own, with two windows; the second is the current one.
class TmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/tmux")) GTEST_SKIP() << "tmux is not installed";
    ASSERT_EQ(tmux({"-f", "/dev/null", "new-session", "-d", "-s", "t", "-x", "80", "-y", "24"})
                  .exitCode,
              0);
    // "t:" names the session: a bare "t" is first read as a window of the current session, and
    // the new window must take the next free index.
    ASSERT_EQ(tmux({"new-window", "-t", "t:"}).exitCode, 0);
    std::istringstream panes(tmux({"list-panes", "-a", "-F", "#{window_index} #{pane_tty}"}).out);
    std::size_t window = 0;
    std::string tty;
    std::vector<std::string> byWindow(2);
    while (panes >> window >> tty) {
      if (window < byWindow.size()) byWindow[window] = tty;
    }
    ASSERT_FALSE(byWindow[0].empty() || byWindow[1].empty());
    ttys_ = byWindow;
    ASSERT_TRUE(currentWindowBecomes("1"));
  }
  void TearDown() override {
    if (!ttys_.empty()) tmux({"kill-server"});
  }

  test::ProgramResult tmux(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "/usr/bin/tmux");
    test::ProgramRun run;
    run.argv = std::move(arguments);
    run.timeoutSeconds = 10;
    return test::runProgram(run);
  }
  std::string currentWindow() {
    std::string out = tmux({"display-message", "-p", "-t", "t:", "#{window_index}"}).out;
    return out.substr(0, out.find('\n'));
  }
  // The server applies a change on its own time: the state is waited for, not assumed.
  bool currentWindowBecomes(const std::string& index) {
    for (int i = 0; i < 500; ++i) {
      if (currentWindow() == index) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return currentWindow() == index;
  }

  test::ScopedTempDir dir_;
  test::ScopedEnv socketFolder_{"TMUX_TMPDIR", dir_.path().string()};
  test::ScopedEnv outside_{"TMUX", std::nullopt};
  std::vector<std::string> ttys_;
  FakeWindows windows_;
  TerminalFocuser focuser_{windows_};
};

TEST_F(TmuxTest, PaneInADetachedSessionIsSelectedButNothingCameForward) {
  Agent agent;
  // No terminal is attached to the server: the pane is chosen, but the user sees nothing of it.
  EXPECT_EQ(focuser_.focus(agent.record(true, ttys_[0])), FocusResult::failed);
  EXPECT_TRUE(currentWindowBecomes("0"));
  EXPECT_TRUE(windows_.activated.empty());
}

TEST_F(TmuxTest, TerminalOfAnAttachedClientIsRaisedWithThePane) {
  // A terminal of the test's own: a pseudo-terminal whose far end runs `tmux attach`.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slavePath = ::ptsname(master);
  const int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  winsize size{24, 80, 0, 0};
  ::ioctl(slave, TIOCSWINSZ, &size);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_adddup2(&actions, slave, fd);
  std::string term = "TERM=xterm";
  std::string folder = "TMUX_TMPDIR=" + dir_.path().string();
  char* env[] = {term.data(), folder.data(), nullptr};
  char tmuxName[] = "/usr/bin/tmux", attach[] = "attach", target[] = "-t", session[] = "t";
  char* argv[] = {tmuxName, attach, target, session, nullptr};
  pid_t client = -1;
  ASSERT_EQ(::posix_spawn(&client, tmuxName, &actions, nullptr, argv, env), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(slave);
  // Until the client shows up, read what it draws so it never blocks on a full terminal.
  for (int i = 0; i < 500 && tmux({"list-clients", "-F", "#{client_pid}"}).out.empty(); ++i) {
    pollfd drawn{master, POLLIN, 0};
    char buffer[4096];
    while (::poll(&drawn, 1, 10) == 1 && ::read(master, buffer, sizeof buffer) > 0) {
    }
  }

  Agent agent;
  windows_.windows = {{42, ::getpid()}};
  EXPECT_EQ(focuser_.focus(agent.record(true, ttys_[0])), FocusResult::tabSelected);
  EXPECT_TRUE(currentWindowBecomes("0"));
  EXPECT_EQ(windows_.activated, (std::vector<std::uint32_t>{42}));

  ::kill(client, SIGKILL);
  ::waitpid(client, nullptr, 0);
  ::close(master);
}

TEST_F(TmuxTest, PaneNotFoundFallsBackToTheAgentsWindow) {
  Agent agent;
  EXPECT_EQ(focuser_.focus(agent.record(true, "/dev/pts/999999")), FocusResult::failed);
  windows_.windows = {{7, ::getpid()}};
  EXPECT_EQ(focuser_.focus(agent.record(true, "/dev/pts/999999")), FocusResult::appOnly);
  EXPECT_EQ(focuser_.focus(agent.record(true, std::nullopt)), FocusResult::appOnly);
  EXPECT_EQ(windows_.activated, (std::vector<std::uint32_t>{7, 7}));
  EXPECT_EQ(currentWindow(), "1");
}

}  // namespace
}  // namespace tobrisk
