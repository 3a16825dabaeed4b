// The built app on a real X server, as a new user meets it: the first-run guide in the island,
// driven with real pointer clicks, and the settings window brought forward from outside.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QImage>
#include <chrono>
#include <thread>

#include "TestSupport.h"
#include "XServer.h"
#include "foundation/OrderedJSON.h"
#include "installers/HookInstaller.h"
#include "installers/HookTarget.h"
#include "island/IslandMetrics.h"
#include "island/views/GuideBody.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::ScopedTempDir;

bool waitFor(const std::function<bool()>& done, double seconds = 20) {
  const auto limit = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

void pause(double seconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
}

test::ProgramResult run(std::vector<std::string> argv) {
  test::ProgramRun program;
  program.argv = std::move(argv);
  program.timeoutSeconds = 20;
  return test::runProgram(program);
}

// A user of their own on a display of their own: home, support and settings folders in a
// temporary folder, an agent's folders in the home, and a signed-in gh on the search path.
class FirstRunProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::XServer::available() || !fs::exists("/usr/bin/xdotool") ||
        !fs::exists("/usr/bin/import"))
      GTEST_SKIP() << "needs Xvfb, openbox, xdotool and import";
    ASSERT_FALSE(x_.start().empty());
    fs::create_directories(home());
    for (const char* folder : {".claude", ".codex", ".qwen", ".pi"})
      fs::create_directories(home() / folder);
    test::writeFile(home() / ".local/bin/gh", "#!/bin/sh\nexit 0\n", 0755);
    // The git monitor starts off, so the guide's choice is what turns it on.
    test::writeFile(settingsFile(), R"({"source.git": false})", 0600);
    env_.emplace_back("HOME", home().string());
    env_.emplace_back("TOBRISK_HOME", support().string());
    env_.emplace_back("XDG_CONFIG_HOME", (dir_.path() / "config").string());
    env_.emplace_back("XDG_RUNTIME_DIR", dir_.path().string());
    env_.emplace_back("QT_QPA_PLATFORM", "xcb");
    env_.emplace_back("ZDOTDIR", std::nullopt);
    // Openbox is an EWMH window manager; a compositor draws the translucent corners.
    compositor_ =
        std::make_unique<test::ChildProcess>(std::vector<std::string>{"/usr/bin/xcompmgr"}, true);
  }

  fs::path home() const { return dir_.path() / "home"; }
  fs::path support() const { return dir_.path() / "support"; }
  fs::path settingsFile() const { return dir_.path() / "config/tobrisk/settings.json"; }
  std::string stored(std::string_view key) const {
    const JSONValue document = OrderedJSON::parse(test::readFile(settingsFile()));
    const JSONValue* value = document[key];
    return value ? OrderedJSON::compact(*value) : "absent";
  }

  std::unique_ptr<test::ChildProcess> start(std::vector<std::string> arguments = {}) {
    fs::remove(support() / "app.sock");
    std::vector<std::string> argv = {TOBRISK_APP_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto app = std::make_unique<test::ChildProcess>(argv, true);
    EXPECT_TRUE(waitFor([&] { return fs::is_socket(support() / "app.sock"); }));
    return app;
  }
  void stop(std::unique_ptr<test::ChildProcess>& app) {
    app.reset();
    waitFor([&] { return !fs::exists(support() / "app.sock"); }, 5);
  }

  // The guide's rectangle on screen for a page `content` points tall: the island's panel is
  // 640 wide at the top centre of the 1024-point screen, the guide 90 points into it.
  QRectF guideFrame(double content) const {
    return {(1024 - IslandMetrics::panelWidth) / 2 + 90, 0, GuideBody::width,
            IslandMetrics::hiddenMenuBarHeight + content};
  }
  // Where the guide's buttons sit: on the bottom row, placed from the trailing edge.
  QPointF trailingButton(const QRectF& frame, const std::vector<std::pair<std::string, bool>>& row,
                         std::size_t index) const {
    double x = frame.right() - GuideBody::sideInset;
    for (std::size_t i = row.size(); i-- > index;) {
      x -= GuideBody::buttonWidth(row[i].first, row[i].second);
      if (i == index) break;
      x -= 8;
    }
    const double w = GuideBody::buttonWidth(row[index].first, row[index].second);
    return {x + w / 2, frame.bottom() - GuideBody::bottomInset - GuideBody::buttonHeight() / 2};
  }
  QPointF switchOf(const QRectF& frame, int row) const {
    return {frame.right() - GuideBody::sideInset - 14,
            frame.top() + IslandMetrics::hiddenMenuBarHeight + GuideBody::topInset +
                GuideBody::rowHeight * row + GuideBody::rowHeight / 2};
  }
  void click(const QPointF& point) {
    const test::ProgramResult result =
        run({"/usr/bin/xdotool", "mousemove", std::to_string(static_cast<int>(point.x())),
             std::to_string(static_cast<int>(point.y())), "click", "1"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Page changes cross-fade and the island unfolds; clicks wait until it settled.
    pause(0.5);
  }
  QImage shot(const std::string& name) {
    const fs::path file = dir_.path() / (name + ".png");
    EXPECT_EQ(run({"/usr/bin/import", "-window", "root", file.string()}).exitCode, 0);
    // TOBRISK_SHOTS names a folder that keeps the screenshots for a person to look at.
    if (const char* keep = std::getenv("TOBRISK_SHOTS"))
      fs::copy_file(file, fs::path(keep) / (name + ".png"), fs::copy_options::overwrite_existing);
    return QImage(QString::fromStdString(file.string()));
  }
  // A switch's track left of its knob: green while on (and enabled), dark grey while off.
  static bool switchShowsOn(const QImage& image, const QPointF& centre) {
    const QColor track =
        image.pixelColor(static_cast<int>(centre.x()) - 8, static_cast<int>(centre.y()));
    return track.green() > 150 && track.red() < 120;
  }
  // Bright pixels (text, buttons) inside the rectangle.
  static int bright(const QImage& image, const QRectF& area) {
    int count = 0;
    for (int y = static_cast<int>(area.top()); y < static_cast<int>(area.bottom()); ++y)
      for (int x = static_cast<int>(area.left()); x < static_cast<int>(area.right()); ++x)
        if (qGray(image.pixel(x, y)) > 200) ++count;
    return count;
  }
  // A busy window manager can refuse an activation asked too early: ask until it takes it.
  void activateSettings() {
    EXPECT_TRUE(waitFor(
        [&] {
          return run({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "Tobrisk Settings",
                      "windowactivate", "--sync"})
                     .exitCode == 0;
        },
        10));
  }
  bool settingsWindowShown() {
    return run({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "Tobrisk Settings"})
               .exitCode == 0;
  }

  ScopedTempDir dir_;
  test::XServer x_;
  std::unique_ptr<test::ChildProcess> compositor_;
  struct Env {
    std::vector<std::unique_ptr<ScopedEnv>> guards;
    void emplace_back(const std::string& name, std::optional<std::string> value) {
      guards.push_back(std::make_unique<ScopedEnv>(name, value));
    }
  } env_;
};

TEST_F(FirstRunProgramTest, GuideConnectsTheChosenAgentsWithRealClicksAndComesOnlyOnce) {
  auto app = start();
  pause(1.5);

  // Summary: four agents found; the guide fills the island's body.
  const QRectF summary = guideFrame(178);
  const QRectF text(summary.left() + 32, summary.top() + 36, 300, 60);
  ASSERT_GT(bright(shot("guide-summary"), text), 200);
  const std::vector<std::pair<std::string, bool>> summaryRow = {{"Choose\u2026", false},
                                                                {"Connect all 4", true}};
  click(trailingButton(summary, summaryRow, 0));

  // Choose: Claude Code, Codex, Qwen Code, pi, GitHub, Folders, Terminal commands. Each click
  // waits until the switch shows its new state, so a busy machine cannot reorder them.
  const QRectF choose = guideFrame(318);
  auto showsOn = [&](int row, bool on) {
    return waitFor([&] { return switchShowsOn(shot("guide-choose"), switchOf(choose, row)) == on; },
                   10);
  };
  ASSERT_TRUE(showsOn(0, true));
  // GitHub is on once the check found the signed-in gh.
  ASSERT_TRUE(showsOn(4, true));
  click(switchOf(choose, 2));  // Qwen Code off
  ASSERT_TRUE(showsOn(2, false));
  click(switchOf(choose, 5));  // Folders off
  ASSERT_TRUE(showsOn(5, false));
  click(switchOf(choose, 4));  // GitHub off ...
  ASSERT_TRUE(showsOn(4, false));
  click(switchOf(choose, 4));  // ... and on again: the git monitor is chosen
  ASSERT_TRUE(showsOn(4, true));
  for (int row : {0, 1, 3}) EXPECT_TRUE(showsOn(row, true)) << row;
  shot("guide-choose-picked");
  click(trailingButton(choose, {{"Connect", true}}, 0));

  // Done: one line per connected agent.
  const QRectF done = guideFrame(104 + 46 * 3);
  ASSERT_TRUE(waitFor(
      [&] {
        return bright(shot("guide-done"), QRectF(done.left() + 32, done.top() + 36, 300, 100)) >
               100;
      },
      10));
  pause(0.8);

  // The hooks are in the real files, exactly as the installers write them.
  const fs::path relay = support() / "bin/tobrisk-hook";
  ScopedTempDir expected;
  {
    ScopedEnv homeVariable("HOME", (expected.path()).string());
    for (Source agent : {Source::claude, Source::codex, Source::pi})
      HookInstaller::install(HookTarget::target(agent), relay);
  }
  for (const char* file :
       {".claude/settings.json", ".codex/hooks.json", ".pi/agent/extensions/tobrisk.ts"}) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(fs::exists(home() / file));
    EXPECT_EQ(test::readFile(home() / file), test::readFile(expected.path() / file));
  }
  // Qwen Code was deselected; Codex's own trust is left to Codex.
  EXPECT_FALSE(fs::exists(home() / ".qwen/settings.json"));
  EXPECT_FALSE(fs::exists(home() / ".codex/config.toml"));
  EXPECT_EQ(stored("source.git"), "true");
  EXPECT_EQ(stored("prWatch"), "true");
  EXPECT_EQ(stored("deployWatch"), "true");
  EXPECT_EQ(stored("onboarded"), "true");

  click(trailingButton(done, {{"Done", true}}, 0));
  // The compositor may show the last frame a moment longer on a busy machine.
  EXPECT_TRUE(waitFor([&] { return bright(shot("guide-closed"), text) == 0; }, 5));
  stop(app);

  // A second start shows no guide.
  app = start();
  pause(1.5);
  EXPECT_TRUE(waitFor([&] { return bright(shot("second-start"), text) == 0; }, 5));
  EXPECT_FALSE(settingsWindowShown());
}

TEST_F(FirstRunProgramTest, SettingsComeForwardAtLaunchAndOnASecondStart) {
  auto app = start({"--settings", "--section=git"});
  ASSERT_TRUE(waitFor([&] { return settingsWindowShown(); }, 10));
  pause(0.8);
  shot("settings-git");
  EXPECT_EQ(stored("onboarded"), "true");
  // Ctrl+W closes it; a second start of the app brings it back.
  activateSettings();
  ASSERT_EQ(run({"/usr/bin/xdotool", "key", "ctrl+w"}).exitCode, 0);
  ASSERT_TRUE(waitFor([&] { return !settingsWindowShown(); }, 10));
  std::vector<std::string> argv = {TOBRISK_APP_BINARY};
  test::ProgramRun second;
  second.argv = argv;
  second.timeoutSeconds = 20;
  EXPECT_EQ(test::runProgram(second).exitCode, 0);
  EXPECT_TRUE(waitFor([&] { return settingsWindowShown(); }, 10));
  // Ctrl+Q quits the app from its window.
  activateSettings();
  ASSERT_EQ(run({"/usr/bin/xdotool", "key", "ctrl+q"}).exitCode, 0);
  EXPECT_TRUE(waitFor([&] { return !fs::exists(support() / "app.sock"); }, 10));
}

}  // namespace
}  // namespace tobrisk
