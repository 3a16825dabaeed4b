// The X11 display system against a real X server (Xvfb) with a real EWMH window manager (openbox):
// a window the manager shows full-screen is found as the front app's and covers the screen.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <QGuiApplication>
#include <QScreen>
#include <chrono>
#include <functional>
#include <thread>

#include "TestSupport.h"
#include "model/FullScreenDetector.h"
#include "model/IslandMetrics.h"
#include "platform/DisplaySystem.h"
#include "platform/WindowSystem.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;

class Process {
 public:
  Process(std::vector<std::string> argv, int passFd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (passFd != -1) posix_spawn_file_actions_adddup2(&actions, passFd, 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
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

class DisplaySystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/openbox"))
      GTEST_SKIP() << "needs Xvfb and openbox";
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    // The server picks a free display itself and names it on descriptor 3.
    server_ = std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24",
                                 "-nolisten", "tcp"},
        pipe[1]);
    ::close(pipe[1]);
    std::string number;
    char c = 0;
    while (::read(pipe[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(pipe[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb named no display";
    const std::string display = ":" + number;
    display_ = std::make_unique<test::ScopedEnv>("DISPLAY", display);
    manager_ =
        std::make_unique<Process>(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"});
    xcb_ = xcb_connect(display.c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(xcb_), 0);
    ASSERT_NE(xcb_ewmh_init_atoms_replies(&ewmh_, xcb_ewmh_init_atoms(xcb_, &ewmh_), nullptr), 0);
    hasAtoms_ = true;
  }

  void TearDown() override {
    if (hasAtoms_) xcb_ewmh_connection_wipe(&ewmh_);
    if (xcb_ != nullptr) xcb_disconnect(xcb_);
    manager_.reset();
    server_.reset();
  }

  std::uint32_t window(std::int32_t pid) {
    xcb_screen_t* screen = ewmh_.screens[0];
    const xcb_window_t id = xcb_generate_id(xcb_);
    xcb_create_window(xcb_, XCB_COPY_FROM_PARENT, id, screen->root, 0, 0, 300, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_ewmh_set_wm_pid(&ewmh_, id, static_cast<std::uint32_t>(pid));
    xcb_map_window(xcb_, id);
    xcb_flush(xcb_);
    return id;
  }

  void setFullScreen(std::uint32_t id, bool on) {
    xcb_ewmh_request_change_wm_state(
        &ewmh_, 0, id, on ? XCB_EWMH_WM_STATE_ADD : XCB_EWMH_WM_STATE_REMOVE,
        ewmh_._NET_WM_STATE_FULLSCREEN, XCB_NONE, XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL);
    xcb_flush(xcb_);
  }

  std::optional<ScreenWindow> listed(X11DisplaySystem& display, std::uint32_t id) {
    for (const ScreenWindow& w : display.onScreenWindows())
      if (w.id == id) return w;
    return std::nullopt;
  }

  std::unique_ptr<Process> server_, manager_;
  std::unique_ptr<test::ScopedEnv> display_;
  xcb_connection_t* xcb_ = nullptr;
  xcb_ewmh_connection_t ewmh_{};
  bool hasAtoms_ = false;
};

TEST_F(DisplaySystemTest, FullScreenWindowOfTheFrontAppCoversTheScreen) {
  X11DisplaySystem display;
  X11WindowSystem windows;
  NotchScreen screen;
  screen.frame = {0, 0, 1024, 768};
  screen.visibleFrame = screen.frame;
  const std::uint32_t player = window(4242);
  ASSERT_TRUE(eventually([&] { return listed(display, player).has_value(); }));
  ASSERT_TRUE(eventually([&] {
    return windows.activate(player) && display.frontmostApplication() == FrontmostApp{player, 4242};
  }));
  const std::optional<ScreenWindow> before = listed(display, player);
  EXPECT_EQ(before->pid, 4242);
  EXPECT_TRUE(before->normal);
  EXPECT_FALSE(before->fullScreen);
  EXPECT_FALSE(FullScreenDetector::isFullScreenAppFrontmost(screen, display));

  setFullScreen(player, true);
  ASSERT_TRUE(
      eventually([&] { return FullScreenDetector::isFullScreenAppFrontmost(screen, display); }));
  EXPECT_EQ(listed(display, player)->bounds, (Rect{0, 0, 1024, 768}));
  NotchScreen beside = screen;
  beside.frame.x = 1024;
  EXPECT_FALSE(FullScreenDetector::isFullScreenAppFrontmost(beside, display));

  setFullScreen(player, false);
  EXPECT_TRUE(
      eventually([&] { return !FullScreenDetector::isFullScreenAppFrontmost(screen, display); }));
  // A window taken off the screen is no longer listed.
  xcb_unmap_window(xcb_, player);
  xcb_flush(xcb_);
  EXPECT_TRUE(eventually([&] { return !listed(display, player).has_value(); }));
}

TEST(X11DisplaySystem, WithoutADisplayThereIsNoFrontAppNorWindows) {
  test::ScopedEnv none("DISPLAY", std::nullopt);
  X11DisplaySystem display;
  EXPECT_FALSE(display.frontmostApplication().has_value());
  EXPECT_TRUE(display.onScreenWindows().empty());
  EXPECT_EQ(display.ownProcess(), ::getpid());
}

TEST(X11DisplaySystem, ScreensAreQtsWithoutACameraHousing) {
  X11DisplaySystem display;
  const std::vector<NotchScreen> screens = display.screens();
  ASSERT_EQ(screens.size(), static_cast<std::size_t>(QGuiApplication::screens().size()));
  ASSERT_FALSE(screens.empty());
  const QScreen* first = QGuiApplication::screens().first();
  const QRect frame = first->geometry();
  EXPECT_EQ(screens[0].frame, (Rect{double(frame.x()), double(frame.y()), double(frame.width()),
                                    double(frame.height())}));
  EXPECT_EQ(screens[0].name, first->name().toStdString());
  EXPECT_EQ(screens[0].safeAreaTop, 0);
  EXPECT_FALSE(screens[0].auxiliaryTopLeftWidth.has_value());
  EXPECT_FALSE(IslandMetrics::make(screens[0], false).hasNotch);
}

}  // namespace
}  // namespace tobrisk
