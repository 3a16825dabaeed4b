#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "FakeDisplaySystem.h"
#include "IslandSources.h"
#include "session/SessionStore.h"
#include "TestSupport.h"
#include "session/TobriskPaths.h"
#include "XServer.h"
#include "island/views/IslandController.h"

namespace tobrisk {
namespace {

// The real panel under the offscreen platform, on Qt's one screen.
class IslandControllerTest : public ::testing::Test, protected test::IslandSources {
 protected:
  IslandControllerTest() {
    QScreen* screen = QGuiApplication::primaryScreen();
    model_ = makeModel(IslandMetrics::make(notchScreen(*screen), false));
    controller_ = std::make_unique<IslandController>(*model_, loop_, prefs_, monitor_,
                                                     std::make_unique<test::FakeDisplaySystem>());
    model_->onLayoutChange = [this] { controller_->update(); };
  }

  std::unique_ptr<IslandModel> model_;
  std::unique_ptr<IslandController> controller_;
};

TEST_F(IslandControllerTest, PanelIsAFramelessTopToolWindowThatNeverTakesFocusWhenShown) {
  IslandPanel& panel = controller_->panel();
  const Qt::WindowFlags flags = panel.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(panel.testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_FALSE(panel.isVisible());

  controller_->reposition(true);
  controller_->update();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_TRUE(panel.isVisible());
  EXPECT_EQ(panel.accessibleName(), "Tobrisk");
  EXPECT_EQ(panel.geometry(), QRect(screen.x() + screen.width() / 2 - 320, screen.y(), 640, 440));
  EXPECT_EQ(controller_->repositions(), 1);
  EXPECT_EQ(controller_->updates(), 1);

  // Only the idle notch takes the pointer: the mask is its rectangle and the slop.
  const IslandMetrics& m = model_->metrics();
  const double width = m.notchWidth + 12;
  EXPECT_EQ(panel.mask().boundingRect(),
            QRect(static_cast<int>((640 - width) / 2 - 2), -2, static_cast<int>(width + 4),
                  static_cast<int>(m.notchHeight + 4)));
  EXPECT_EQ(panel.mask().rectCount(), 1);

  // Nothing to show: off screen 0.45 s later, and no area takes the pointer.
  prefs_.setShowIdleNotch(false);
  controller_->update();
  loop_.advance(0.5);
  EXPECT_FALSE(panel.isVisible());
  EXPECT_FALSE(panel.mask().boundingRect().intersects(panel.rect()));
}

TEST_F(IslandControllerTest, HostedViewFillsThePanelAndEscapeNeverReachesItsTextField) {
  IslandPanel& panel = controller_->panel();
  QPointer<QWidget> plain = panel.content();
  ASSERT_NE(plain, nullptr);

  auto view = std::make_unique<QWidget>();
  auto* field = new QLineEdit(view.get());
  QWidget* hosted = view.get();
  controller_->setContent(std::move(view));
  EXPECT_TRUE(plain.isNull());
  EXPECT_EQ(panel.content(), hosted);
  EXPECT_EQ(hosted->geometry(), QRect(0, 0, 640, 440));

  SessionStore::update(Source::claude, "a", TobriskPaths::sessionsDirectory(),
                       [&](std::optional<SessionRecord>& made) {
                         made = SessionRecord(Source::claude, "a", "/w/a", loop_.now());
                         made->state = SessionState::working;
                       });
  monitor_.reload(loop_.now());
  model_->refresh(loop_.now());
  model_->setPinned(true);
  ASSERT_TRUE(controller_->tracker().tracking());

  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  EXPECT_TRUE(QApplication::sendEvent(field, &escape));
  EXPECT_FALSE(model_->pinned());

  // Other keys reach the field.
  field->setText("");
  QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QApplication::sendEvent(field, &letter);
  EXPECT_EQ(field->text(), "a");
}

std::string runTool(std::vector<std::string> arguments) {
  test::ProgramRun run;
  run.argv = std::move(arguments);
  run.timeoutSeconds = 10;
  return test::runProgram(run).out;
}

// Polls every 20 ms for up to `seconds`.
bool within(double seconds, const std::function<bool()>& condition) {
  const auto limit = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  while (std::chrono::steady_clock::now() < limit) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

// The built app on a real X server with a window manager and a window of the user's, active, first
// run (the guide shows), in temporary folders.
class IslandPanelOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"/usr/bin/xwininfo", "/usr/bin/xprop", "/usr/bin/xmessage",
                             "/usr/bin/xdotool", "/usr/bin/wmctrl"}) {
      if (!test::XServer::available() || !std::filesystem::exists(tool))
        GTEST_SKIP() << "needs Xvfb, openbox and " << tool;
    }
    // Now and then, on a loaded machine, openbox hangs in its start and never manages a window:
    // a fresh server then, until the user's window is active and stays so for a moment.
    bool ready = false;
    for (int attempt = 0; attempt < 3 && !ready; ++attempt) {
      user_.reset();
      server_ = std::make_unique<test::XServer>();
      if (server_->start().empty()) continue;
      if (!within(5, [] {
            return runTool({"/usr/bin/xprop", "-root", "_NET_SUPPORTING_WM_CHECK"})
                       .find("window id") != std::string::npos;
          }))
        continue;
      user_ = std::make_unique<test::ChildProcess>(
          std::vector<std::string>{"/usr/bin/xmessage", "-geometry", "+100+400", "the user's window"},
          true);
      ready = within(5, [&] {
        userWindow_ = activeWindow();
        if (userWindow_.empty() || userWindow_ == "0x0") return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return activeWindow() == userWindow_;
      });
    }
    ASSERT_TRUE(ready) << "no window manager came up";
  }

  void startApp() {
    std::filesystem::create_directories(dir_.path() / "home");
    app_ = std::make_unique<test::ChildProcess>(std::vector<std::string>{TOBRISK_APP_BINARY}, true);
  }

  // The panel's window: named Tobrisk, 640 × 440.
  std::string findPanel() {
    std::string id;
    test::within(20, [&] {
      std::istringstream tree(runTool({"/usr/bin/xwininfo", "-root", "-tree"}));
      for (std::string line; std::getline(tree, line);) {
        if (line.find("(\"Tobrisk\" \"Tobrisk\")") == std::string::npos) continue;
        if (line.find("640x440") == std::string::npos) continue;
        std::istringstream(line) >> id;
        return true;
      }
      return false;
    });
    return id;
  }

  static std::string activeWindow() {
    const std::string line = runTool({"/usr/bin/xprop", "-root", "_NET_ACTIVE_WINDOW"});
    const std::size_t at = line.find("# ");
    return at == std::string::npos ? std::string() : line.substr(at + 2, line.find('\n') - at - 2);
  }

  static bool viewable(const std::string& id) {
    return runTool({"/usr/bin/xwininfo", "-id", id}).find("IsViewable") != std::string::npos;
  }

  std::unique_ptr<test::XServer> server_;
  std::unique_ptr<test::ChildProcess> user_;
  std::string userWindow_;
  test::ScopedTempDir dir_;
  test::ScopedEnv home_{"HOME", (dir_.path() / "home").string()};
  test::ScopedEnv support_{"TOBRISK_HOME", (dir_.path() / "support").string()};
  test::ScopedEnv config_{"XDG_CONFIG_HOME", (dir_.path() / "config").string()};
  test::ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.path().string()};
  test::ScopedEnv platform_{"QT_QPA_PLATFORM", std::nullopt};
  test::ScopedEnv zdotdir_{"ZDOTDIR", std::nullopt};
  std::unique_ptr<test::ChildProcess> app_;
};

// The panel hangs from the top centre above other windows, and only the island's shape (here the
// first-run guide) takes the pointer.
TEST_F(IslandPanelOnX, PanelHangsAtTheTopCentreAndIsShapedToTheIsland) {
  startApp();
  const std::string id = findPanel();
  ASSERT_FALSE(id.empty());

  // Placed at the top centre of the 1024 × 768 screen, and shaped to the guide.
  int width = 0, height = 0, x = 0, y = 0;
  ASSERT_TRUE(test::within(20, [&] {
    const std::string info = runTool({"/usr/bin/xwininfo", "-id", id, "-shape"});
    const std::size_t at = info.find("Window shape extents:");
    return info.find("Absolute upper-left X:  192") != std::string::npos &&
           info.find("Absolute upper-left Y:  0") != std::string::npos &&
           info.find("IsViewable") != std::string::npos && at != std::string::npos &&
           std::sscanf(info.c_str() + at, "Window shape extents: %dx%d+%d+%d", &width, &height, &x,
                       &y) == 4 &&
           height > 100;
  }));
  EXPECT_GT(width, 0);
  EXPECT_LT(width, 640);
  EXPECT_LT(height, 440);
  EXPECT_LE(std::abs(2 * x + width - 640), 1) << x << " " << width;  // centred, to the pixel
}

// A panel of the desktop as the window manager sees it: a dock on every workspace, in no task list
// or pager, that it neither moves nor closes; a click on it leaves the user's window active, and a
// workspace switch leaves it in view.
TEST_F(IslandPanelOnX, PanelIsADockOnEveryWorkspaceThatAClickNeverActivates) {
  const std::string userWindow = userWindow_;
  startApp();
  const std::string id = findPanel();
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(test::within(20, [&] { return viewable(id); }));

  std::string properties;
  ASSERT_TRUE(test::within(20, [&] {
    properties = runTool({"/usr/bin/xprop", "-id", id, "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                          "_NET_WM_DESKTOP", "WM_HINTS", "WM_PROTOCOLS", "_NET_WM_ALLOWED_ACTIONS"});
    return properties.find("_NET_WM_ALLOWED_ACTIONS(ATOM)") != std::string::npos;
  }));
  for (const char* expected :
       {"_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_STATE_SKIP_TASKBAR",
        "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE", "_NET_WM_DESKTOP(CARDINAL) = 4294967295",
        "Client accepts input or input focus: False"}) {
    EXPECT_NE(properties.find(expected), std::string::npos) << expected << " in\n" << properties;
  }
  for (const char* refused : {"_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_CLOSE",
                              "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MINIMIZE", "WM_TAKE_FOCUS"}) {
    EXPECT_EQ(properties.find(refused), std::string::npos) << refused << " in\n" << properties;
  }
  // No pager or task list shows it as a window of one workspace.
  const std::string list = runTool({"/usr/bin/wmctrl", "-l"});
  const std::string shortId = "0x" + std::string(10 - id.size(), '0') + id.substr(2);
  EXPECT_NE(list.find(shortId + " -1 "), std::string::npos) << list;

  // A click on the island (the guide under the top centre) leaves the user's window active, and
  // never makes the panel active. (About one start in ten under load, in the first seconds after
  // openbox and the app started, openbox leaves no window active for a while, click or none: the
  // user's window is then made active again and the click tried once more.)
  const std::string panelId = "0x" + id.substr(2);
  bool kept = false;
  for (int attempt = 0; attempt < 3 && !kept; ++attempt) {
    ASSERT_TRUE(within(10, [&] {
      if (activeWindow() != userWindow) runTool({"/usr/bin/wmctrl", "-i", "-a", userWindow});
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return activeWindow() == userWindow;
    }));
    runTool({"/usr/bin/xdotool", "mousemove", "512", "60", "click", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const std::string after = activeWindow();
    EXPECT_NE(after, panelId) << "the click activated the panel";
    kept = after == userWindow;
  }
  EXPECT_TRUE(kept) << "active after the click: " << activeWindow();

  // Another workspace: the user's window goes out of view, the panel stays.
  runTool({"/usr/bin/wmctrl", "-s", "1"});
  ASSERT_TRUE(test::within(20, [&] {
    return runTool({"/usr/bin/xprop", "-root", "_NET_CURRENT_DESKTOP"}).find("= 1") !=
           std::string::npos;
  }));
  EXPECT_TRUE(test::within(20, [&] { return !viewable(userWindow); }));
  EXPECT_TRUE(viewable(id));
  const std::string info = runTool({"/usr/bin/xwininfo", "-id", id});
  EXPECT_NE(info.find("Absolute upper-left X:  192"), std::string::npos) << info;
  EXPECT_NE(info.find("Absolute upper-left Y:  0"), std::string::npos) << info;
}

}  // namespace
}  // namespace tobrisk
