#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <sstream>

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
  EXPECT_EQ(panel.accessibleName(), "Tobrisk");
  EXPECT_FALSE(panel.isVisible());

  controller_->reposition(true);
  controller_->update();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_TRUE(panel.isVisible());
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

// The built app on a real X server: the panel hangs from the top centre above other windows, and
// only the island's shape (here the first-run guide) takes the pointer.
TEST(IslandPanelOnX, PanelHangsAtTheTopCentreAndIsShapedToTheIsland) {
  if (!test::XServer::available() || !std::filesystem::exists("/usr/bin/xwininfo"))
    GTEST_SKIP() << "needs Xvfb, openbox and xwininfo";
  test::XServer server;
  ASSERT_FALSE(server.start().empty());
  test::ScopedTempDir dir;
  test::ScopedEnv home("HOME", (dir.path() / "home").string());
  test::ScopedEnv support("TOBRISK_HOME", (dir.path() / "support").string());
  test::ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "config").string());
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
  test::ScopedEnv platform("QT_QPA_PLATFORM", std::nullopt);
  test::ScopedEnv zdotdir("ZDOTDIR", std::nullopt);
  std::filesystem::create_directories(dir.path() / "home");
  test::ChildProcess app({TOBRISK_APP_BINARY}, true);

  auto xwininfo = [](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "/usr/bin/xwininfo");
    test::ProgramRun run;
    run.argv = std::move(arguments);
    return test::runProgram(run).out;
  };
  std::string id;
  ASSERT_TRUE(test::eventually([&] {
    std::istringstream tree(xwininfo({"-root", "-tree"}));
    for (std::string line; std::getline(tree, line);) {
      if (line.find("(\"Tobrisk\" \"Tobrisk\")") == std::string::npos) continue;
      if (line.find("640x440") == std::string::npos) continue;
      std::istringstream(line) >> id;
      return true;
    }
    return false;
  }));

  // Placed at the top centre of the 1024 × 768 screen, and shaped. The window is mapped before
  // its shape is set, and the shape follows the island while it opens: the settled shape (the
  // same on five reads in a row) is waited for, not read once.
  int width = 0, height = 0, x = 0, y = 0;
  std::string previous;
  int same = 0;
  ASSERT_TRUE(test::eventually([&] {
    const std::string info = xwininfo({"-id", id, "-shape"});
    const std::size_t at = info.find("Window shape extents:");
    if (info.find("Absolute upper-left X:  192") == std::string::npos ||
        info.find("Absolute upper-left Y:  0") == std::string::npos ||
        info.find("IsViewable") == std::string::npos || at == std::string::npos ||
        std::sscanf(info.c_str() + at, "Window shape extents: %dx%d+%d+%d", &width, &height, &x,
                    &y) != 4)
      return false;
    const std::string extents = info.substr(at, info.find('\n', at) - at);
    same = extents == previous ? same + 1 : 0;
    previous = extents;
    return same >= 4 && width > 0 && width < 640 && height < 440;
  }));
  EXPECT_GT(width, 0);
  EXPECT_LT(width, 640);
  EXPECT_LT(height, 440);
  EXPECT_LE(std::abs(2 * x + width - 640), 1) << x << " " << width;  // centred, to the pixel
}

}  // namespace
}  // namespace tobrisk
