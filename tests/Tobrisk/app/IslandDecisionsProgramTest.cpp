// The built app on a real X server with a window manager and a compositor, answering the built
// relay's permission requests and questions through real pointer clicks on the island: the test
// finds the buttons in a screenshot, as a person sees them, and clicks them with xdotool.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "TestSupport.h"
#include "XServer.h"
#include "app/Preferences.h"
#include "session/SessionStore.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using test::ProgramResult;

std::string readData(const std::string& name) {
  std::ifstream file(std::string(TOBRISK_TEST_DATA) + "/events/" + name);
  std::stringstream text;
  text << file.rdbuf();
  std::string content = text.str();
  while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.pop_back();
  return content;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
    text.replace(at, from.size(), to);
  return text;
}

// A button as seen on screen: its horizontal extent on its middle line.
struct Seen {
  int left = 0, right = 0, y = 0;
  int centre() const { return (left + right) / 2; }
  bool operator==(const Seen&) const = default;
};

bool dark(QRgb pixel) { return std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}) < 22; }
bool white(QRgb pixel) { return std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)}) > 235; }

// The island's button row: the white capsule of the main action, and the translucent capsules
// left of it, each 8 points from the next. Empty when no row is drawn.
std::vector<Seen> buttonRow(const QImage& shot) {
  // The island's panel: 640 × 440 at the top centre of the 1024-wide screen.
  const int width = std::min(shot.width(), 832);
  const int bottom = std::min(shot.height(), 440);
  int top = -1, last = -1, left = 0, right = 0;
  for (int y = 0; y < bottom; ++y) {
    int run = 0, bestLeft = 0, bestRun = 0;
    for (int x = 192; x < width; ++x) {
      run = white(shot.pixel(x, y)) ? run + 1 : 0;
      if (run > bestRun) {
        bestRun = run;
        bestLeft = x - run + 1;
      }
    }
    // Glyphs never make a solid white run this long; a capsule does.
    if (bestRun >= 22) {
      if (top < 0) {
        top = y;
        left = bestLeft;
        right = bestLeft + bestRun - 1;
      }
      last = y;
    } else if (top >= 0) {
      break;
    }
  }
  if (top < 0) return {};
  const int y = (top + last) / 2;
  // The capsule's extent on its middle line.
  while (left > 0 && !dark(shot.pixel(left - 1, y))) --left;
  while (right + 1 < width && !dark(shot.pixel(right + 1, y))) ++right;
  std::vector<Seen> row{{left, right, y}};
  int x = left - 1;
  for (;;) {
    int gap = 0;
    while (x >= 0 && dark(shot.pixel(x, y))) {
      --x;
      ++gap;
    }
    if (gap < 4 || gap > 14 || x < 0) break;
    const int end = x;
    while (x >= 0 && !dark(shot.pixel(x, y))) --x;
    if (end - x < 14) break;
    row.insert(row.begin(), Seen{x + 1, end, y});
  }
  return row;
}

// The vertical runs of lit pixels at one column of the island, at least `minimum` high: the
// question pane's option rows and buttons at a column that text rarely crosses.
std::vector<std::pair<int, int>> runsAt(const QImage& shot, int x, int minimum = 18) {
  std::vector<std::pair<int, int>> runs;
  const int bottom = std::min(shot.height(), 440);
  int start = -1;
  for (int y = 0; y <= bottom; ++y) {
    const bool lit = y < bottom && !dark(shot.pixel(x, y));
    if (lit && start < 0) start = y;
    if (!lit && start >= 0) {
      // Longer runs are the desktop below the island.
      if (y - start >= minimum && y - start <= 60) runs.emplace_back(start, y - 1);
      start = -1;
    }
  }
  return runs;
}

// The second question of the recorded pair is on screen: its options have no description, so its
// first row is a single line.
bool secondQuestion(const QImage& shot, int column) {
  const std::vector<std::pair<int, int>> rows = runsAt(shot, column);
  return rows.size() == 3 && rows[0].second - rows[0].first < 30;
}

class IslandDecisionsProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::XServer::available() || !fs::exists("/usr/bin/xdotool") ||
        !fs::exists("/usr/bin/import") || !fs::exists("/usr/bin/xlogo") ||
        !fs::exists("/usr/bin/wmctrl")) {
      GTEST_SKIP() << "needs Xvfb, openbox, xdotool, wmctrl, ImageMagick and xlogo";
    }
    display_ = x_.start();
    ASSERT_FALSE(display_.empty());
    compositor_ =
        std::make_unique<test::ChildProcess>(std::vector<std::string>{"/usr/bin/xcompmgr"}, true);
    fs::create_directories(dir_.path() / "home");
    {
      Preferences prefs(dir_.path() / "config/tobrisk/settings.json");
      prefs.setOnboarded(true);
    }
    // The window manager is up before any window is mapped, so none is taken over midway.
    ASSERT_TRUE(waitFor([] { return run({"/usr/bin/wmctrl", "-m"}).exitCode == 0; }, 30));
    // The user's terminal: a window of the agent's process (the relay's parent, this test).
    // Named for this run only. A client that starts while the new server is still settling can
    // be lost: start it again.
    const std::string title = "terminal-" + std::to_string(::getpid()) + "-" + display_;
    for (int attempt = 0; attempt < 4 && terminalWindow_.empty(); ++attempt) {
      terminal_ = std::make_unique<test::ChildProcess>(
          std::vector<std::string>{"/usr/bin/xlogo", "-title", title, "-geometry",
                                   "300x200+50+520"},
          true);
      if (!waitFor([&] { return !windowNamed(title).empty(); }, 15)) continue;
      // Still there a moment later: the server did not drop it while settling.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      terminalWindow_ = windowNamed(title);
    }
    ASSERT_FALSE(terminalWindow_.empty()) << "no window " << title;
    run({"/usr/bin/xprop", "-id", terminalWindow_, "-f", "_NET_WM_PID", "32c", "-set",
         "_NET_WM_PID", std::to_string(::getpid())});
    run({"/usr/bin/xdotool", "windowactivate", "--sync", terminalWindow_});

    app_ = std::make_unique<test::ChildProcess>(std::vector<std::string>{TOBRISK_APP_BINARY}, true);
    ASSERT_TRUE(waitFor([&] { return fs::exists(support() / "approval.sock"); }, 30));
  }

  fs::path support() const { return dir_.path() / "support"; }

  static bool waitFor(const std::function<bool()>& condition, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
  }

  static ProgramResult run(std::vector<std::string> argv, double timeout = 20) {
    test::ProgramRun program;
    program.argv = std::move(argv);
    program.timeoutSeconds = timeout;
    return test::runProgram(program);
  }

  static std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }

  static std::string windowNamed(const std::string& name) {
    const std::string found = trimmed(
        run({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^" + name + "$"}).out);
    return found.substr(0, found.find('\n'));
  }

  static std::string activeWindow() {
    return trimmed(run({"/usr/bin/xdotool", "getactivewindow"}).out);
  }

  QImage screenshot(const std::string& name = "") const {
    const fs::path file = dir_.path() / (name.empty() ? "shot.png" : name + ".png");
    run({"/usr/bin/import", "-window", "root", file.string()});
    if (!name.empty() && std::getenv("TOBRISK_SHOTS")) {
      fs::copy_file(file, fs::path(std::getenv("TOBRISK_SHOTS")) / file.filename(),
                    fs::copy_options::overwrite_existing);
    }
    return QImage(QString::fromStdString(file.string()));
  }

  // The row once it shows `count` buttons and has stopped moving.
  std::vector<Seen> settledRow(std::size_t count, const std::string& shot = "") {
    std::vector<Seen> previous;
    std::vector<Seen> row;
    const bool seen = waitFor(
        [&] {
          row = buttonRow(screenshot());
          const bool stable = row.size() == count && row == previous;
          previous = row;
          return stable;
        },
        30);
    EXPECT_TRUE(seen) << "the island shows " << row.size() << " buttons, not " << count;
    if (!shot.empty()) screenshot(seen ? shot : shot + "-failed");
    return seen ? row : std::vector<Seen>();
  }

  // A person's click at a screen position.
  static void click(int x, int y) {
    run({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    run({"/usr/bin/xdotool", "click", "1"});
  }

  std::future<ProgramResult> relay(std::string input, const std::string& source,
                                   double timeout = 90) {
    test::ProgramRun program;
    program.argv = {TOBRISK_HOOK_BINARY, "--source", source};
    program.env = relayEnvironment();
    program.stdinData = std::move(input);
    program.timeoutSeconds = timeout;
    return std::async(std::launch::async, [program] { return test::runProgram(program); });
  }

  test::Environment relayEnvironment() const {
    test::Environment env = test::currentEnvironment();
    for (const char* name : {"GROK_HOOK_EVENT", "COMMANDCODE_HOOK_EVENT", "DEVIN_PROJECT_DIR",
                             "QWEN_PROJECT_DIR", "CURSOR_PROJECT_DIR", "TMUX", "XDG_DATA_HOME"})
      env.erase(name);
    return env;
  }

  static ProgramResult finish(std::future<ProgramResult>& program) {
    EXPECT_EQ(program.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return program.get();
  }

  // A recorded request of a session of its own.
  static std::string claudeRequest(const std::string& session,
                                   const std::string& file = "claude-permission-request.json") {
    return replaced(readData(file), "5f0c2a8e-3b1d-4c7e-9a64-2d8f1e7b9c03", session);
  }

  test::ScopedTempDir dir_;
  test::ScopedEnv home_{"HOME", (dir_.path() / "home").string()};
  test::ScopedEnv support_{"TOBRISK_HOME", (dir_.path() / "support").string()};
  test::ScopedEnv config_{"XDG_CONFIG_HOME", (dir_.path() / "config").string()};
  test::ScopedEnv data_{"XDG_DATA_HOME", std::nullopt};
  test::ScopedEnv platform_{"QT_QPA_PLATFORM", "xcb"};
  test::XServer x_;
  std::string display_;
  std::unique_ptr<test::ChildProcess> compositor_, terminal_, app_;
  std::string terminalWindow_;
};

TEST_F(IslandDecisionsProgramTest, EachButtonGivesTheRelayItsAnswer) {
  const std::string allow =
      R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})"
      "\n";
  struct Case {
    const char* session;
    std::size_t button;  // left to right: Terminal, Deny, Always allow, Allow
    std::string output;
  };
  const Case cases[] = {
      {"allow", 3, allow},
      {"always", 2,
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedPermissions":[)"
       R"({"behavior":"allow","destination":"localSettings","rules":[{"ruleContent":)"
       R"("npm run build:*","toolName":"Bash"}],"type":"addRules"},{"destination":"session",)"
       R"("directories":["/p"],"type":"addDirectories"}]},"hookEventName":"PermissionRequest"}})"
       "\n"},
      {"deny", 1,
       R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"Denied from the )"
       R"(Tobrisk notch"},"hookEventName":"PermissionRequest"}})"
       "\n"},
      {"terminal", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.session);
    run({"/usr/bin/xdotool", "windowactivate", "--sync", terminalWindow_});
    std::future<ProgramResult> waiting = relay(claudeRequest(c.session), "claude");
    const std::vector<Seen> row = settledRow(4, std::string("approval-4-") + c.session);
    ASSERT_EQ(row.size(), 4u);
    click(row[c.button].centre(), row[c.button].y);
    const ProgramResult result = finish(waiting);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, c.output);
    // "Terminal" asks in the terminal and brings it forward.
    if (c.button == 0) {
      EXPECT_TRUE(waitFor([&] { return activeWindow() == terminalWindow_; }, 5))
          << "active window " << activeWindow();
    }
    // Move away so the next request opens the island by itself.
    run({"/usr/bin/xdotool", "mousemove", "--sync", "10", "700"});
  }
  screenshot("action-row");
}

// The panel must decline the window manager's click-to-focus, which is the panel's own X11 setup;
// the island's views take no focus of their own.
TEST_F(IslandDecisionsProgramTest, DISABLED_ADecisionClickLeavesTheKeyboardWithTheTerminal) {
  std::future<ProgramResult> waiting = relay(claudeRequest("focus"), "claude");
  const std::vector<Seen> row = settledRow(4);
  ASSERT_EQ(row.size(), 4u);
  ASSERT_EQ(activeWindow(), terminalWindow_);
  click(row[3].centre(), row[3].y);
  EXPECT_EQ(finish(waiting).exitCode, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(activeWindow(), terminalWindow_);
}

TEST_F(IslandDecisionsProgramTest, WithoutSuggestionsThreeButtonsAndCodexGetsItsOwnForm) {
  const std::string plain =
      replaced(claudeRequest("plain"), R"(,"permission_suggestions":[)", R"(,"ignored":[)");
  std::future<ProgramResult> claude = relay(plain, "claude");
  std::vector<Seen> row = settledRow(3, "approval-3");
  ASSERT_EQ(row.size(), 3u);
  click(row[2].centre(), row[2].y);
  EXPECT_EQ(
      finish(claude).out,
      R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})"
      "\n");
  run({"/usr/bin/xdotool", "mousemove", "--sync", "10", "700"});

  std::future<ProgramResult> codex = relay(readData("codex-permission-request.json"), "codex");
  row = settledRow(3, "approval-codex");
  ASSERT_EQ(row.size(), 3u);
  click(row[2].centre(), row[2].y);
  const ProgramResult result = finish(codex);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(
      result.out,
      R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})"
      "\n");
}

TEST_F(IslandDecisionsProgramTest, AWithdrawnRequestLeavesTheActionRowThatAnswersNothing) {
  // The session moves on while its request waits: the request is withdrawn and the relay asks.
  std::future<ProgramResult> moved = relay(claudeRequest("moved"), "claude");
  const std::vector<Seen> row = settledRow(4);
  ASSERT_EQ(row.size(), 4u);
  std::future<ProgramResult> next = relay(replaced(readData("claude-post-tool-use.json"),
                                                   "5f0c2a8e-3b1d-4c7e-9a64-2d8f1e7b9c03", "moved"),
                                          "claude");
  EXPECT_EQ(finish(next).exitCode, 0);
  const ProgramResult withdrawn = finish(moved);
  EXPECT_EQ(withdrawn.exitCode, 0);
  EXPECT_EQ(withdrawn.out, "");

  // The relay goes away while it waits (killed at its time-out): the buttons give way to the
  // action row ("Jump back").
  std::future<ProgramResult> killed = relay(claudeRequest("gone"), "claude", 6);
  ASSERT_EQ(settledRow(4).size(), 4u);
  const ProgramResult result = finish(killed);
  EXPECT_TRUE(result.timedOut);
  const std::vector<Seen> after = settledRow(1, "withdrawn");
  ASSERT_EQ(after.size(), 1u);
  // Where Deny was, a click answers nothing; the app carries on holding requests.
  click(row[1].centre(), row[1].y);
  std::future<ProgramResult> again = relay(claudeRequest("again"), "claude", 6);
  EXPECT_TRUE(finish(again).timedOut);
}

TEST_F(IslandDecisionsProgramTest, AFinishedItemOffersDismissTheBrowserAndItsAction) {
  SessionStore::update(
      Source::claude, "done", support() / "sessions", [](std::optional<SessionRecord>& record) {
        const double now =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        record = SessionRecord(Source::claude, "done", "/home/dev/shop", now);
        record->state = SessionState::done;
        record->title = "Fix the <b>login</b> page";
        record->summary = std::string(10'000, 'x');
        record->webURL = "https://example.com/pull/7";
        record->pid = ::getpid();
        record->updatedAt = now;
      });
  SessionStore::postChangeNotification();
  // Collapsed: the row alone, its state word white at the right. A click on it holds it open.
  ASSERT_TRUE(waitFor(
      [&] {
        const QImage shot = screenshot();
        int lit = 0;
        for (int y = 4; y < 28; ++y)
          for (int x = 600; x < 740; ++x) lit += white(shot.pixel(x, y)) ? 1 : 0;
        return lit > 10;
      },
      30));
  screenshot("collapsed");
  click(512, 14);
  const std::vector<Seen> row = settledRow(3, "action-row-done");
  ASSERT_EQ(row.size(), 3u);
  // Dismiss: this state of the item is seen, and the island has nothing left to show.
  click(row[0].centre(), row[0].y);
  run({"/usr/bin/xdotool", "mousemove", "--sync", "10", "700"});
  EXPECT_TRUE(waitFor([&] { return buttonRow(screenshot()).empty(); }, 10));
}

// The island's body as drawn on the 1024-wide screen: its detail starts 30 in from the frame,
// 12 from the black edge; these columns cross the option rows near their two ends.
constexpr int leadingColumn = 335;
constexpr int trailingColumn = 690;

TEST_F(IslandDecisionsProgramTest, QuestionsAreAnsweredByClicksAndTypedText) {
  const std::string asked = readData("claude-permission-request-question.json");
  const std::string head =
      R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedInput":{"answers":{)";
  const std::string questions =
      R"("questions":[{"header":"Release","multiSelect":false,"options":[{"description":)"
      R"("Merge and deploy","label":"Ship now"},{"description":"Open a pull request","label":)"
      R"("Wait"}],"question":"Ship the fix now or wait for review?"},{"header":"Targets",)"
      R"("multiSelect":true,"options":[{"description":"","label":"staging"},{"description":"",)"
      R"("label":"production"}],"question":"Which environments?"}]}},)"
      R"("hookEventName":"PermissionRequest"}})"
      "\n";

  // Option clicks: "Wait" on the first question, then "production" and "staging" ticked and Done.
  {
    std::future<ProgramResult> waiting =
        relay(claudeRequest("pick", "claude-permission-request-question.json"), "claude");
    std::vector<std::pair<int, int>> rows;
    ASSERT_TRUE(waitFor([&] { return runsAt(screenshot(), trailingColumn).size() == 3; }, 30));
    rows = runsAt(screenshot("question-1"), trailingColumn);
    click(trailingColumn - 40, (rows[1].first + rows[1].second) / 2);
    ASSERT_TRUE(waitFor([&] { return secondQuestion(screenshot(), trailingColumn); }, 30));
    rows = runsAt(screenshot("question-2"), trailingColumn);
    ASSERT_EQ(rows.size(), 3u);
    click(trailingColumn - 40, (rows[1].first + rows[1].second) / 2);
    click(trailingColumn - 40, (rows[0].first + rows[0].second) / 2);
    // Other… and the white Done.
    const std::vector<Seen> done = settledRow(2, "question-2-ticked");
    ASSERT_EQ(done.size(), 2u);
    click(done[1].centre(), done[1].y);
    const ProgramResult result = finish(waiting);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, head +
                              R"("Ship the fix now or wait for review?":"Wait",)"
                              R"("Which environments?":"staging, production"},)" +
                              questions);
    run({"/usr/bin/xdotool", "mousemove", "--sync", "10", "700"});
  }

  // Typed text: "Other…" opens the field, which takes the keyboard; Return sends it.
  {
    std::future<ProgramResult> waiting =
        relay(claudeRequest("typed", "claude-permission-request-question.json"), "claude");
    ASSERT_TRUE(waitFor([&] { return runsAt(screenshot(), trailingColumn).size() == 3; }, 30));
    std::vector<std::pair<int, int>> rows = runsAt(screenshot(), trailingColumn);
    click(trailingColumn - 10, (rows[2].first + rows[2].second) / 2);
    ASSERT_TRUE(waitFor([&] { return runsAt(screenshot(), trailingColumn).size() == 4; }, 30));
    screenshot("question-typing");
    run({"/usr/bin/xdotool", "type", "--delay", "30", "  later today "});
    screenshot("question-typed");
    run({"/usr/bin/xdotool", "key", "Return"});
    ASSERT_TRUE(waitFor([&] { return secondQuestion(screenshot(), trailingColumn); }, 30));
    rows = runsAt(screenshot(), trailingColumn);
    click(trailingColumn - 40, (rows[0].first + rows[0].second) / 2);
    const std::vector<Seen> done = settledRow(2);
    ASSERT_EQ(done.size(), 2u);
    click(done[1].centre(), done[1].y);
    const ProgramResult result = finish(waiting);
    EXPECT_EQ(result.out, head +
                              R"("Ship the fix now or wait for review?":"later today",)"
                              R"("Which environments?":"staging"},)" +
                              questions);
    run({"/usr/bin/xdotool", "mousemove", "--sync", "10", "700"});
  }

  // "Terminal" answers the whole request with ask.
  {
    std::future<ProgramResult> waiting =
        relay(claudeRequest("terminal", "claude-permission-request-question.json"), "claude");
    ASSERT_TRUE(waitFor([&] { return runsAt(screenshot(), trailingColumn).size() == 3; }, 30));
    const std::vector<std::pair<int, int>> rows = runsAt(screenshot(), leadingColumn);
    click(leadingColumn + 5, (rows.back().first + rows.back().second) / 2);
    const ProgramResult result = finish(waiting);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
  }
}

}  // namespace
}  // namespace tobrisk
