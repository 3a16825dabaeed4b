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

#include "session/ProcessInspector.h"
#include "TestSupport.h"
#include "XServer.h"
#include "platform/TerminalFocuser.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;

using test::ChildProcess;
using test::eventually;

class WindowSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::XServer::available()) GTEST_SKIP() << "needs Xvfb and openbox";
    const std::string display = server_.start();
    ASSERT_FALSE(display.empty()) << "Xvfb named no display";
    xcb_ = xcb_connect(display.c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(xcb_), 0);
  }

  void TearDown() override {
    if (xcb_ != nullptr) xcb_disconnect(xcb_);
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

  test::XServer server_;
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

  ChildProcess agent({"/bin/sleep", "60"}, false);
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
