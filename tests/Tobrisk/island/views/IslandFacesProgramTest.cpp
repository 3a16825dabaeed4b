// The built app on a real X server, driven as a person drives it: an agent's turn through the built
// relay in a real git repository, alerts through the built `tobrisk alert`, text copied with xclip,
// and pointer clicks with xdotool at the places the island draws its bubbles, rows and buttons.
// What the island shows is read back from screenshots of the X server.

#include <gtest/gtest.h>

#include <QImage>
#include <sstream>
#include <thread>

#include "TestSupport.h"
#include "XServer.h"
#include "island/IslandMetrics.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;

// The island panel on the 1024-point screen: 640 wide from x 192, the body 32 high (no top panel).
constexpr int panelX = 192;
constexpr double notch = 32;

bool toolsPresent() {
  for (const char* tool : {"/usr/bin/xdotool", "/usr/bin/xclip", "/usr/bin/import",
                           "/usr/bin/xwininfo", "/usr/bin/git"}) {
    if (!fs::exists(tool)) return false;
  }
  return test::XServer::available();
}

class IslandFacesProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!toolsPresent())
      GTEST_SKIP() << "needs Xvfb, openbox, xdotool, xclip, ImageMagick's import and git";
    ASSERT_FALSE(server_.start().empty());
    fs::create_directories(home());
    fs::create_directories(dir_.path() / "config" / "tobrisk");
    test::writeFile(dir_.path() / "config" / "tobrisk" / "settings.json",
                    R"({"onboarded": true, "clipboardContext": true})");
    env_ = std::make_unique<Env>(dir_.path());
    app_ = std::make_unique<test::ChildProcess>(std::vector<std::string>{TOBRISK_APP_BINARY}, true);
    // Start-up is slower on a busy machine.
    ASSERT_TRUE(test::within(30, [&] { return fs::exists(dir_.path() / "support" / "app.sock"); }));
    // The panel is up once the X server lists it.
    ASSERT_TRUE(test::within(30, [&] {
      return run({"/usr/bin/xwininfo", "-root", "-tree"}).find("640x440") != std::string::npos;
    }));
  }

  struct Env {
    explicit Env(const fs::path& dir)
        : home("HOME", (dir / "home").string()),
          support("TOBRISK_HOME", (dir / "support").string()),
          config("XDG_CONFIG_HOME", (dir / "config").string()),
          runtime("XDG_RUNTIME_DIR", dir.string()),
          platform("QT_QPA_PLATFORM", std::nullopt),
          zdotdir("ZDOTDIR", std::nullopt),
          git("GIT_CONFIG_NOSYSTEM", "1") {}
    test::ScopedEnv home, support, config, runtime, platform, zdotdir, git;
  };

  fs::path home() const { return dir_.path() / "home"; }

  static std::string run(std::vector<std::string> argv, std::string input = {},
                         std::optional<fs::path> cwd = std::nullopt) {
    test::ProgramRun program;
    program.argv = std::move(argv);
    program.stdinData = std::move(input);
    program.cwd = std::move(cwd);
    return test::runProgram(program).out;
  }

  static void git(const fs::path& repo, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(),
                     {"/usr/bin/git", "-c", "user.name=Test", "-c", "user.email=test@example.com"});
    run(std::move(arguments), {}, repo);
  }

  void hook(const std::string& session, const std::string& event, const fs::path& cwd) {
    run({TOBRISK_HOOK_BINARY, "--source", "claude"},
        R"({"hook_event_name":")" + event + R"(","session_id":")" + session + R"(","cwd":")" +
            cwd.string() + R"(","prompt":"work"})");
  }

  static void click(double x, double y) {
    run({"/usr/bin/xdotool", "mousemove", std::to_string(static_cast<int>(x)),
         std::to_string(static_cast<int>(y)), "click", "1"});
  }
  static void point(double x, double y) {
    run({"/usr/bin/xdotool", "mousemove", std::to_string(static_cast<int>(x)),
         std::to_string(static_cast<int>(y))});
  }

  QImage screen() const {
    const fs::path file = dir_.path() / "screen.png";
    run({"/usr/bin/import", "-window", "root", file.string()});
    QImage shot(QString::fromStdString(file.string()));
    // TOBRISK_SHOTS keeps the last screenshot for looking at.
    if (const char* keep = std::getenv("TOBRISK_SHOTS"); keep && *keep)
      shot.save(QString::fromStdString((fs::path(keep) / "program-last.png").string()));
    return shot;
  }

  // Whether any pixel in the rectangle (screen coordinates) passes the test.
  static bool any(const QImage& image, QRect rect, const std::function<bool(QColor)>& test) {
    rect = rect.intersected(image.rect());
    for (int y = rect.top(); y <= rect.bottom(); ++y)
      for (int x = rect.left(); x <= rect.right(); ++x)
        if (test(image.pixelColor(x, y))) return true;
    return false;
  }
  static bool green(QColor c) { return c.green() > 150 && c.red() < 120 && c.blue() < 160; }
  static bool light(QColor c) { return c.red() > 140 && c.green() > 140 && c.blue() > 140; }

  // The compact row's right part, where a change summary shows its counts.
  static QRect rowRight() { return {panelX + 320 + 92, 4, 90, 24}; }
  // The one bubble under a collapsed body, and the row of the expanded changes pane.
  static QPointF bubble() { return {panelX + 320.0, notch + 10 + 14}; }
  static double fileRowY(int index) { return notch + 6 + 14 + 6 + 24.0 * index + 12; }
  // The rightmost pane button of an expanded body `height` high (440 wide).
  static QPointF lastButton(double height) { return {panelX + 540 - 30 - 14.0, height - 12 - 13}; }

  test::ScopedTempDir dir_;
  test::XServer server_;
  std::unique_ptr<Env> env_;
  std::unique_ptr<test::ChildProcess> app_;
};

TEST_F(IslandFacesProgramTest, ChangeSummaryBubbleOpensItsPaneAndAFileRowOpensTheDiff) {
  // A second session keeps working, so the summary of the first one's turn comes as a bubble.
  const fs::path other = home() / "web";
  fs::create_directories(other);
  hook("busy", "UserPromptSubmit", other);
  const fs::path repo = home() / "api";
  fs::create_directories(repo);
  git(repo, {"init", "-q"});
  test::writeFile(repo / "a.txt", "one\ntwo\nthree\n");
  test::writeFile(repo / "b.txt", "alpha\nbeta\n");
  git(repo, {"add", "-A"});
  git(repo, {"commit", "-q", "-m", "start"});
  hook("turn", "UserPromptSubmit", repo);
  // The app takes its baseline when it sees the turn running: once the turn shows as a bubble,
  // and a moment for the snapshot.
  ASSERT_TRUE(test::within(20, [&] { return any(screen(), QRect(panelX, 42, 640, 28), light); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  test::writeFile(repo / "a.txt", "one\ntwo\nthree\nfour\nfive\n");
  test::writeFile(repo / "b.txt", "alpha\n");
  test::writeFile(repo / "c.txt", "new\n");
  hook("turn", "Stop", repo);

  // Two bubbles now (the finished turn and its summary) or one: find the summary by clicking each
  // until the compact row shows its green counts.
  // The summary's bubble shows its green counts.
  ASSERT_TRUE(test::within(20, [&] { return any(screen(), QRect(panelX, 42, 640, 28), green); }));
  point(900, 600);
  EXPECT_FALSE(any(screen(), rowRight(), green));
  bool primary = false;
  for (double x : {panelX + 153.0 + 82, panelX + 323.0 + 82, bubble().x()}) {
    click(x, bubble().y());
    point(900, 600);
    if (test::within(10, [&] { return any(screen(), rowRight(), green); })) {
      primary = true;
      break;
    }
  }
  ASSERT_TRUE(primary) << "a bubble click makes the summary the island's item";

  // Pointing at the body opens it on the summary's pane: three file rows, nothing in a fourth.
  point(panelX + 320, 12);
  // With a compositor the panel's drawing is not cut to the island, so what passes through a row's
  // place while the body opens can look like that row: wait for all three at once.
  const auto fileRow = [](int row) {
    return QRect(panelX + 130, static_cast<int>(fileRowY(row)) - 4, 120, 8);
  };
  QImage pane;
  EXPECT_TRUE(test::within(10, [&] {
    pane = screen();
    return any(pane, fileRow(0), light) && any(pane, fileRow(1), light) &&
           any(pane, fileRow(2), light);
  }));
  EXPECT_FALSE(any(pane, fileRow(3), light));
  pane.save(QString::fromStdString((dir_.path() / "changes-pane.png").string()));

  // The second row (b.txt) opens the diff window of the repository.
  click(panelX + 320, fileRowY(1));
  EXPECT_TRUE(test::within(20, [&] {
    return run({"/usr/bin/xwininfo", "-root", "-tree"}).find("Tobrisk \u00B7 api") !=
           std::string::npos;
  }));
  // Opening the diff acknowledged the summary: it leaves the island.
  point(900, 600);
  EXPECT_TRUE(test::within(10, [&] { return !any(screen(), rowRight(), green); }));
}

TEST_F(IslandFacesProgramTest, ClipboardPaneCopiesTheTidiedTraceToTheXClipboard) {
  std::string trace = "Traceback (most recent call last):\n";
  for (int frame = 1; frame <= 8; ++frame) {
    trace += "  File \"/home/dev/app/main.py\", line " + std::to_string(frame) + ", in step" +
             std::to_string(frame) + "\n    step" + std::to_string(frame + 1) + "()\n";
  }
  trace += "KeyError: 'user'\n";
  test::writeFile(dir_.path() / "trace.txt", trace);
  test::ChildProcess copy(
      {"/bin/sh", "-c",
       "/usr/bin/xclip -selection clipboard -i < '" + (dir_.path() / "trace.txt").string() + "'"},
      true);
  // The card takes the empty island: its mark shows in the compact row.
  ASSERT_TRUE(
      test::within(10, [&] { return any(screen(), QRect(panelX + 140, 4, 90, 24), light); }));
  click(panelX + 320, 16);  // pins it open on its pane
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  screen().save(QString::fromStdString((dir_.path() / "clipboard-pane.png").string()));
  click(lastButton(notch + 120).x(), lastButton(notch + 120).y());  // "Copy tidied text"
  std::string copied;
  ASSERT_TRUE(test::within(20, [&] {
    copied = run({"/usr/bin/xclip", "-selection", "clipboard", "-o"});
    return copied != trace && !copied.empty();
  }));
  EXPECT_NE(copied.find("~/app/main.py"), std::string::npos) << copied;
  EXPECT_EQ(copied.find("/home/dev"), std::string::npos) << copied;
  EXPECT_NE(copied.find("3 earlier frames left out"), std::string::npos) << copied;
  EXPECT_NE(copied.find("KeyError: 'user'"), std::string::npos) << copied;
}

TEST_F(IslandFacesProgramTest, AlertPaneGotItDismissesTheAlert) {
  run({TOBRISK_CLI_BINARY, "alert", "--title", "Backup finished", "--body", "All volumes copied.",
       "--level", "info"});
  ASSERT_TRUE(
      test::within(10, [&] { return any(screen(), QRect(panelX + 140, 4, 90, 24), light); }));
  click(panelX + 320, 16);
  // Expanded with a title line: 32 + 120 + 18 high.
  ASSERT_TRUE(test::within(10, [&] {
    return any(screen(), QRect(panelX + 130, 40, 200, 20), light);  // the title
  }));
  screen().save(QString::fromStdString((dir_.path() / "alert-pane.png").string()));
  click(lastButton(notch + 120 + 18).x(), lastButton(notch + 120 + 18).y());  // "Got it"
  point(900, 600);
  // Dismissed: the island goes back to its idle notch, nothing lit in it.
  EXPECT_TRUE(
      test::within(10, [&] { return !any(screen(), QRect(panelX + 100, 0, 440, 160), light); }));
}

}  // namespace
}  // namespace tobrisk
