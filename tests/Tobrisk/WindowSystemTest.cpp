// The X11 window system against a real X server (Xvfb) with a real EWMH window manager (openbox):
// the windows a process announces are found, and activating one makes it the active window.

#include "platform/WindowSystem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "ProcessInspector.h"
#include "TestSupport.h"
#include "platform/TerminalFocuser.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;

class Process {
 public:
  // `passFd`, when given, becomes the child's descriptor 3.
  Process(std::vector<std::string> argv, bool quiet, int passFd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (passFd != -1) posix_spawn_file_actions_adddup2(&actions, passFd, 3);
    if (quiet) {
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Process() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

class WindowSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/openbox"))
      GTEST_SKIP() << "needs Xvfb and openbox";
    // The server picks a free display itself and names it on descriptor 3: tests running side by
    // side must never share one.
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    server_ = std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0",
                                 "1024x768x24", "-nolisten", "tcp"},
        true, pipe[1]);
    ::close(pipe[1]);
    std::string number;
    char c = 0;
    while (::read(pipe[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(pipe[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb named no display";
    const std::string display = ":" + number;
    display_ = std::make_unique<test::ScopedEnv>("DISPLAY", display);
    manager_ = std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"}, true);
    xcb_ = xcb_connect(display.c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(xcb_), 0);
  }

  void TearDown() override {
    if (xcb_ != nullptr) xcb_disconnect(xcb_);
    manager_.reset();
    server_.reset();
  }

  // A top-level window that says it belongs to `pid`.
  std::uint32_t window(std::int32_t pid) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(xcb_)).data;
    const xcb_window_t id = xcb_generate_id(xcb_);
    xcb_create_window(xcb_, XCB_COPY_FROM_PARENT, id, screen->root, 0, 0, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const char name[] = "_NET_WM_PID";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        xcb_, xcb_intern_atom(xcb_, 0, sizeof name - 1, name), nullptr);
    const std::uint32_t value = static_cast<std::uint32_t>(pid);
    xcb_change_property(xcb_, XCB_PROP_MODE_REPLACE, id, atom->atom, XCB_ATOM_CARDINAL, 32, 1,
                        &value);
    std::free(atom);
    xcb_map_window(xcb_, id);
    xcb_flush(xcb_);
    return id;
  }

  bool listed(X11WindowSystem& windows, std::uint32_t id, std::int32_t pid) {
    for (const ClientWindow& w : windows.clientWindows())
      if (w.id == id && w.pid == pid) return true;
    return false;
  }

  std::unique_ptr<Process> server_, manager_;
  std::unique_ptr<test::ScopedEnv> display_;
  xcb_connection_t* xcb_ = nullptr;
};

TEST_F(WindowSystemTest, WindowsAreListedWithTheirProcessAndActivatedOnRequest) {
  X11WindowSystem windows;
  const std::uint32_t mine = window(::getpid());
  const std::uint32_t other = window(4242);
  ASSERT_TRUE(eventually([&] { return listed(windows, mine, ::getpid()) && listed(windows, other, 4242); }));
  for (std::uint32_t target : {mine, other, mine}) {
    EXPECT_TRUE(
        eventually([&] { return windows.activate(target) && windows.activeWindow() == target; }));
  }
}

TEST_F(WindowSystemTest, FocusingASessionRaisesTheWindowOfItsTerminal) {
  X11WindowSystem windows;
  const std::uint32_t terminal = window(::getpid());
  const std::uint32_t other = window(4242);
  ASSERT_TRUE(eventually(
      [&] { return listed(windows, terminal, ::getpid()) && listed(windows, other, 4242); }));
  // Asked again until the window manager, which may still be starting, has taken it.
  ASSERT_TRUE(eventually([&] { return windows.activate(other) && windows.activeWindow() == other; }));

  Process agent({"/bin/sleep", "60"}, false);
  SessionRecord record(Source::codex, "s", "/w", 0);
  record.pid = agent.pid();
  record.pidStartTime = ProcessInspector::info(agent.pid())->startTime;
  TerminalFocuser focuser(windows);
  EXPECT_EQ(focuser.focus(record), FocusResult::tabSelected);
  EXPECT_TRUE(eventually([&] { return windows.activeWindow() == terminal; }));
}

TEST(X11WindowSystem, WithoutADisplayThereAreNoWindows) {
  test::ScopedEnv none("DISPLAY", std::nullopt);
  X11WindowSystem windows;
  EXPECT_TRUE(windows.clientWindows().empty());
  EXPECT_FALSE(windows.activate(1));
  test::ScopedEnv nowhere("DISPLAY", ":4242");
  EXPECT_TRUE(windows.clientWindows().empty());
}

}  // namespace
}  // namespace tobrisk
