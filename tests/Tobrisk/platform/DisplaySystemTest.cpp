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
#include "XServer.h"
#include "island/FullScreenDetector.h"
#include "island/IslandMetrics.h"
#include "platform/DisplaySystem.h"
#include "platform/WindowSystem.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;

using test::eventually;

class DisplaySystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::XServer::available()) GTEST_SKIP() << "needs Xvfb and openbox";
    const std::string display = server_.start();
    ASSERT_FALSE(display.empty()) << "Xvfb named no display";
    xcb_ = xcb_connect(display.c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(xcb_), 0);
    ASSERT_NE(xcb_ewmh_init_atoms_replies(&ewmh_, xcb_ewmh_init_atoms(xcb_, &ewmh_), nullptr), 0);
    hasAtoms_ = true;
  }

  void TearDown() override {
    if (hasAtoms_) xcb_ewmh_connection_wipe(&ewmh_);
    if (xcb_ != nullptr) xcb_disconnect(xcb_);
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

  test::XServer server_;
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
