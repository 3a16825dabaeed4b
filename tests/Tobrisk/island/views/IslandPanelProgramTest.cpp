// The built app's island panel on a real X server, with and without a compositing manager: the
// pointer reaches the window under the panel everywhere but on the island, and only without a
// compositor is the panel's drawing cut to the island (with one, what it draws beyond, such as a
// shadow or a body still shrinking, stays visible).

#include <gtest/gtest.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <QRect>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "TestSupport.h"
#include "XServer.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;

std::string run(std::vector<std::string> argv) {
  test::ProgramRun program;
  program.argv = std::move(argv);
  return test::runProgram(program).out;
}

class IslandPanelProgramTest : public ::testing::Test {
 protected:
  // Starts the X server, the compositing manager when asked, a window of the user's and the app.
  void start(bool composited) {
    for (const char* tool :
         {"/usr/bin/xdotool", "/usr/bin/xwininfo", "/usr/bin/xlogo", "/usr/bin/xcompmgr"}) {
      if (!fs::exists(tool))
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool, xwininfo, xlogo, xcompmgr";
    }
    if (!test::XServer::available()) GTEST_SKIP() << "needs Xvfb and openbox";
    const std::string display = server_.start();
    ASSERT_FALSE(display.empty());
    xcb_ = xcb_connect(display.c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(xcb_), 0);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(xcb_)).data->root;
    if (composited) {
      compositor_ =
          std::make_unique<test::ChildProcess>(std::vector<std::string>{"/usr/bin/xcompmgr"}, true);
      ASSERT_TRUE(test::within(30, [&] { return compositorRuns(); }));
    }
    // A window of the user's under the panel, away from the island.
    for (int attempt = 0; attempt < 4 && below_ == XCB_WINDOW_NONE; ++attempt) {
      user_ = std::make_unique<test::ChildProcess>(
          std::vector<std::string>{"/usr/bin/xlogo", "-geometry", "300x150+400+200"}, true);
      test::within(15, [&] { return (below_ = topLevelAt(550, 270)) != XCB_WINDOW_NONE; });
    }
    ASSERT_NE(below_, XCB_WINDOW_NONE);

    fs::create_directories(dir_.path() / "home");
    fs::create_directories(dir_.path() / "config" / "tobrisk");
    test::writeFile(dir_.path() / "config" / "tobrisk" / "settings.json", R"({"onboarded": true})");
    env_.push_back(std::make_unique<test::ScopedEnv>("HOME", (dir_.path() / "home").string()));
    env_.push_back(
        std::make_unique<test::ScopedEnv>("TOBRISK_HOME", (dir_.path() / "support").string()));
    env_.push_back(
        std::make_unique<test::ScopedEnv>("XDG_CONFIG_HOME", (dir_.path() / "config").string()));
    env_.push_back(std::make_unique<test::ScopedEnv>("XDG_RUNTIME_DIR", dir_.path().string()));
    env_.push_back(std::make_unique<test::ScopedEnv>("QT_QPA_PLATFORM", std::nullopt));
    app_ = std::make_unique<test::ChildProcess>(std::vector<std::string>{TOBRISK_APP_BINARY}, true);
    ASSERT_TRUE(test::within(30, [&] { return (panel_ = panelWindow()) != XCB_WINDOW_NONE; }));
  }

  // The island takes the pointer only where it is; the window under the panel gets it elsewhere.
  void check(bool composited) {
    // Where the idle island takes the pointer: the notch-sized body at the top centre of the
    // 1024-point screen. With a compositor the input shape says so and the drawing is not cut;
    // without one the window's own shape cuts both, and no input shape is left besides.
    const xcb_shape_kind_t cut = composited ? XCB_SHAPE_SK_INPUT : XCB_SHAPE_SK_BOUNDING;
    const xcb_shape_kind_t whole = composited ? XCB_SHAPE_SK_BOUNDING : XCB_SHAPE_SK_INPUT;
    ASSERT_TRUE(test::within(10, [&] {
      const QRect island = extents(cut);
      return island.height() < 60 && island.contains(QPoint(320, 12));
    }));
    const QRect island = extents(cut);
    EXPECT_LT(island.width(), 640);
    EXPECT_EQ(extents(whole), QRect(0, 0, 640, 440));
    const xcb_window_t panelFrame = topLevelOf(panel_);
    // Beside the island the user's window (whatever frame its window manager gave it) gets it.
    // The window manager copies the panel's shape to its frame a moment later.
    EXPECT_TRUE(test::within(10, [&] {
      const xcb_window_t beside = topLevelAt(550, 270);
      return beside != panelFrame && beside != XCB_WINDOW_NONE;
    }));
    EXPECT_EQ(topLevelAt(512, 12), panelFrame);
  }

  void TearDown() override {
    app_.reset();
    if (xcb_ != nullptr) xcb_disconnect(xcb_);
  }

  bool compositorRuns() {
    const char* name = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        xcb_, xcb_intern_atom(xcb_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    if (atom == nullptr) return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(xcb_, xcb_get_selection_owner(xcb_, atom->atom), nullptr);
    const bool owned = owner != nullptr && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    std::free(atom);
    return owned;
  }

  // The app's 640 × 440 panel, once the X server lists it.
  static xcb_window_t panelWindow() {
    std::istringstream tree(run({"/usr/bin/xwininfo", "-root", "-tree"}));
    for (std::string line; std::getline(tree, line);) {
      if (line.find("(\"Tobrisk\" \"Tobrisk\")") == std::string::npos) continue;
      if (line.find("640x440") == std::string::npos) continue;
      return static_cast<xcb_window_t>(std::strtoul(line.c_str(), nullptr, 16));
    }
    return XCB_WINDOW_NONE;
  }

  // The top-level window (a window manager's frame) that takes the pointer at a point.
  xcb_window_t topLevelAt(int x, int y) {
    run({"/usr/bin/xdotool", "mousemove", std::to_string(x), std::to_string(y)});
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(xcb_, xcb_query_pointer(xcb_, root_), nullptr);
    const xcb_window_t child = reply != nullptr ? reply->child : xcb_window_t{XCB_WINDOW_NONE};
    std::free(reply);
    return child;
  }

  xcb_window_t topLevelOf(xcb_window_t window) {
    for (;;) {
      xcb_query_tree_reply_t* reply =
          xcb_query_tree_reply(xcb_, xcb_query_tree(xcb_, window), nullptr);
      if (reply == nullptr) return XCB_WINDOW_NONE;
      const xcb_window_t parent = reply->parent;
      std::free(reply);
      if (parent == root_ || parent == XCB_WINDOW_NONE) return window;
      window = parent;
    }
  }

  // The union of a shape's rectangles (an unshaped window's is the whole window).
  QRect extents(xcb_shape_kind_t kind) {
    xcb_shape_get_rectangles_reply_t* reply =
        xcb_shape_get_rectangles_reply(xcb_, xcb_shape_get_rectangles(xcb_, panel_, kind), nullptr);
    QRect all;
    if (reply == nullptr) return all;
    const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply);
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
      all |= QRect(r[i].x, r[i].y, r[i].width, r[i].height);
    std::free(reply);
    return all;
  }

  test::ScopedTempDir dir_;
  test::XServer server_;
  xcb_connection_t* xcb_ = nullptr;
  xcb_window_t root_ = XCB_WINDOW_NONE, below_ = XCB_WINDOW_NONE, panel_ = XCB_WINDOW_NONE;
  std::vector<std::unique_ptr<test::ScopedEnv>> env_;
  std::unique_ptr<test::ChildProcess> compositor_, user_, app_;
};

TEST_F(IslandPanelProgramTest, WithACompositorOnlyThePointerIsCutToTheIsland) {
  start(true);
  if (HasFatalFailure() || IsSkipped()) return;
  check(true);
}

TEST_F(IslandPanelProgramTest, OnABareScreenTheDrawingIsCutToTheIslandToo) {
  start(false);
  if (HasFatalFailure() || IsSkipped()) return;
  check(false);
}

}  // namespace
}  // namespace tobrisk
