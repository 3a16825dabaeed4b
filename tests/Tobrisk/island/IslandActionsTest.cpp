#include <gtest/gtest.h>

#include <mutex>

#include "FakeClipboard.h"
#include "FakeServiceProbeSystem.h"
#include "FakeWorkspace.h"
#include "ManualMainLoop.h"
#include "foundation/OrderedJSON.h"
#include "TestSupport.h"
#include "session/TobriskPaths.h"
#include "island/IslandActions.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::ScopedTempDir;

// Docker answers from a table; the kill's confirmation goes to the shared question log.
class FakeCommands final : public ServiceCommandSystem {
 public:
  explicit FakeCommands(std::vector<std::string>& asked) : asked_(asked) {}
  std::map<std::vector<std::string>, Shell::Result> outputs;  // others exit 1
  bool accept = true;

  std::optional<std::string> find(std::string_view tool) override {
    if (tool != "docker") return std::nullopt;
    return "/usr/bin/docker";
  }
  std::optional<Shell::Result> run(const std::string&, const std::vector<std::string>& arguments,
                                   double) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = outputs.find(arguments);
    return found == outputs.end() ? Shell::Result{1, ""} : found->second;
  }
  // Every listener started at the same time and goes away at its first signal.
  std::optional<double> startTime(std::int32_t) override { return 5.0; }
  void signal(std::int32_t pid, int) override {
    if (onSignal) onSignal(pid);
  }
  std::function<void(std::int32_t)> onSignal;
  void sleep(double) override {}
  bool confirm(const std::string& message, const std::string&, const std::string&,
               const std::string&) override {
    asked_.push_back(message);
    return accept;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string>& asked_;
};

IslandItem item(Source source, const std::string& id, DisplayState display,
                std::optional<std::string> tool = {}) {
  SessionRecord made(source, id, "/w/" + id, 1'700'000'000.0);
  made.tool = std::move(tool);
  IslandItem result;
  result.record = std::move(made);
  result.display = display;
  result.id = result.record.key();
  return result;
}

class IslandActionsTest : public ::testing::Test {
 protected:
  IslandActionsTest()
      : home_("HOME", (dir_.path() / "home").string()),
        support_("TOBRISK_HOME", (dir_.path() / "support").string()),
        prefs_(dir_.path() / "settings.json"),
        monitor_(loop_, environment()),
        commands_(std::make_shared<FakeCommands>(asked_)),
        probes_(std::make_shared<FakeServiceProbeSystem>()),
        services_(loop_, probes_, commands_, {}),
        git_(loop_),
        pulls_(loop_),
        deploys_(loop_),
        xcode_(loop_),
        approvals_(loop_, prefs_),
        updates_(prefs_, loop_, workspace_),
        changes_(loop_),
        usage_(loop_),
        clipboard_(loop_, [](std::function<void()> job) { job(); }),
        alerts_(loop_, workspace_) {
    fs::create_directories(TobriskPaths::sessionsDirectory());
    fs::create_directories(TobriskPaths::logsDirectory());
    model_ = std::make_unique<IslandModel>(loop_, monitor_, services_, git_, pulls_, deploys_,
                                           xcode_, approvals_, updates_, prefs_, IslandMetrics{},
                                           changes_, usage_, clipboard_, alerts_);
    model_->onLayoutChange = [this] { ++layoutChanges_; };
    IslandActions::Desktop desktop;
    desktop.focus = [this](const SessionRecord& record) {
      focused_.push_back(record.key());
      return focusResult_;
    };
    desktop.isAlive = [this](std::int32_t, std::optional<double>) { return alive_; };
    desktop.confirm = [this](const std::string& message, const std::string&, const std::string&,
                             const std::string&) {
      asked_.push_back(message);
      return accept_;
    };
    actions_ = std::make_unique<IslandActions>(
        *model_, loop_,
        IslandActions::Services{monitor_, services_, approvals_, updates_, prefs_, usage_,
                                clipboard_, alerts_, workspace_},
        std::move(desktop));
  }

  static SessionMonitor::Environment environment() {
    SessionMonitor::Environment env;
    env.suspendedSeconds = [] { return 0.0; };
    env.watchSleep = [](std::function<void()>) { return std::shared_ptr<void>(); };
    return env;
  }

  bool acknowledged(const IslandItem& it) const {
    return model_->acknowledged().contains(Scheduler::ackKey(it.record));
  }
  std::string notice() const { return model_->notice().value_or(""); }
  void settle() {
    ASSERT_TRUE(loop_.runUntil([this] { return services_.workInFlight() == 0; }));
  }

  ScopedTempDir dir_;
  ScopedEnv home_, support_;
  test::ManualMainLoop loop_;
  test::FakeWorkspace workspace_;
  Preferences prefs_;
  SessionMonitor monitor_;
  std::vector<std::string> asked_;
  std::shared_ptr<FakeCommands> commands_;
  std::shared_ptr<FakeServiceProbeSystem> probes_;
  ServiceMonitor services_;
  GitMonitor git_;
  PullRequestMonitor pulls_;
  DeploymentMonitor deploys_;
  XcodeMonitor xcode_;
  ApprovalCenter approvals_;
  UpdateModel updates_;
  ChangeMonitor changes_;
  UsageMonitor usage_;
  ClipboardMonitor clipboard_;
  AlertCenter alerts_;
  std::unique_ptr<IslandModel> model_;
  std::unique_ptr<IslandActions> actions_;
  std::vector<std::string> focused_;
  FocusResult focusResult_ = FocusResult::tabSelected;
  bool alive_ = true;
  bool accept_ = true;
  int layoutChanges_ = 0;
};

TEST(IslandActionTitle, FollowsTheItemKindAndState) {
  auto with = [](IslandItem it, auto change) {
    change(it.record);
    return it;
  };
  auto none = [](SessionRecord&) {};
  struct Case {
    IslandItem item;
    std::optional<std::string> title;
  };
  const Case cases[] = {
      {with(item(Source::build, "x", DisplayState::working),
            [](SessionRecord& r) { r.lastEvent = "xcode-build"; }),
       "Open in Xcode"},
      {with(item(Source::build, "b", DisplayState::failed),
            [](SessionRecord& r) { r.logPath = "/l"; }),
       "Open log"},
      {with(item(Source::build, "b", DisplayState::working),
            [](SessionRecord& r) { r.logPath = "/l"; }),
       "Jump back"},
      {with(item(Source::service, "c", DisplayState::done),
            [](SessionRecord& r) { r.container = "db"; }),
       "Restart"},
      {with(item(Source::service, "p", DisplayState::failed),
            [](SessionRecord& r) { r.composeProject = "shop"; }),
       "Restart"},
      {with(item(Source::service, "k", DisplayState::working),
            [](SessionRecord& r) { r.port = 3000; }),
       "Kill"},
      {with(item(Source::service, "k", DisplayState::failed),
            [](SessionRecord& r) { r.port = 3000; }),
       std::nullopt},
      {item(Source::service, "n", DisplayState::working), std::nullopt},
      {item(Source::git, "g", DisplayState::done, "PR"), std::nullopt},
      {with(item(Source::git, "g", DisplayState::done, "PR"),
            [](SessionRecord& r) { r.openURL = "https://x"; }),
       "Open PR"},
      {with(item(Source::git, "g", DisplayState::failed, "CI"),
            [](SessionRecord& r) { r.openURL = "https://x"; }),
       "Open run"},
      {with(item(Source::git, "d", DisplayState::working, "Deploy"),
            [](SessionRecord& r) { r.openURL = "https://x"; }),
       "View deploy"},
      {with(item(Source::git, "d", DisplayState::done, "Deploy"),
            [](SessionRecord& r) { r.openURL = "https://x"; }),
       "Open site"},
      {with(item(Source::update, "u", DisplayState::done),
            [](SessionRecord& r) { r.lastEvent = "ready"; }),
       "Restart to finish updating"},
      {with(item(Source::update, "u", DisplayState::done),
            [](SessionRecord& r) { r.lastEvent = "available"; }),
       "Download update"},
      {with(item(Source::update, "u", DisplayState::working), none), std::nullopt},
      {item(Source::claude, "a", DisplayState::failed), "Open"},
      {item(Source::codex, "a", DisplayState::done), "Jump back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item.record.key() + " " + std::string(rawValue(c.item.display)));
    EXPECT_EQ(IslandActions::actionTitle(c.item), c.title);
  }
}

TEST_F(IslandActionsTest, BuildLogIsShownOnlyWhenItIsOneOfTheToolsOwnFiles) {
  const fs::path logs = TobriskPaths::logsDirectory();
  test::writeFile(logs / "build.log", "ok");
  test::writeFile(dir_.path() / "secret.txt", "elsewhere");
  fs::create_directories(logs / "sub");
  fs::create_symlink(dir_.path() / "secret.txt", logs / "link.log");
  struct Case {
    std::string path;
    bool shown;
  };
  const Case cases[] = {
      {(logs / "build.log").string(), true},
      {(logs / "sub" / ".." / "build.log").string(), false},
      {(logs / "missing.log").string(), false},
      {(logs / "sub").string(), false},
      {(logs / "link.log").string(), false},
      {(dir_.path() / "secret.txt").string(), false},
      {logs.string() + "-other/build.log", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    workspace_.revealed.clear();
    model_->show("before");
    IslandItem build = item(Source::build, "b", DisplayState::failed);
    build.record.logPath = c.path;
    actions_->jump(build);
    if (c.shown) {
      ASSERT_EQ(workspace_.revealed.size(), 1u);
      EXPECT_EQ(workspace_.revealed[0], fs::canonical(logs / "build.log"));
      EXPECT_EQ(notice(), "before");
    } else {
      EXPECT_TRUE(workspace_.revealed.empty());
      EXPECT_EQ(notice(), "Log file is gone");
    }
    EXPECT_TRUE(acknowledged(build));
    EXPECT_TRUE(focused_.empty());
  }
  EXPECT_TRUE(workspace_.opened.empty());
  EXPECT_TRUE(workspace_.links.empty());
}

TEST_F(IslandActionsTest, XcodeItemsFindNoXcodeAndOpenNothing) {
  IslandItem xcode = item(Source::build, "x", DisplayState::failed);
  xcode.record.lastEvent = "xcode-test";
  xcode.record.openURL = "file:///w/x/Test.xcresult";
  xcode.record.logPath = (TobriskPaths::logsDirectory() / "x.log").string();
  test::writeFile(*xcode.record.logPath, "log");
  actions_->jump(xcode);
  EXPECT_EQ(notice(), "Couldn't find the host app");
  EXPECT_TRUE(workspace_.revealed.empty());
  EXPECT_TRUE(workspace_.links.empty());
  EXPECT_TRUE(focused_.empty());
  EXPECT_TRUE(acknowledged(xcode));
}

TEST_F(IslandActionsTest, TerminalPathShowsWhatFocusingAchievedThenAcknowledgesAndUnpins) {
  struct Case {
    IslandItem item;
    FocusResult result;
    bool tmux;
    std::optional<std::string> notice;
  };
  const Case cases[] = {
      {item(Source::claude, "a", DisplayState::done), FocusResult::tabSelected, false, {}},
      {item(Source::codex, "b", DisplayState::failed), FocusResult::appOnly, true,
       "Opened terminal, pane not found"},
      {item(Source::codex, "c", DisplayState::working), FocusResult::appOnly, false,
       "Opened app, tab not found"},
      // A failed build without a log goes to its terminal too.
      {item(Source::build, "d", DisplayState::failed), FocusResult::failed, false,
       "Couldn't find the host app"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item.record.key());
    Case run = c;
    run.item.record.host.tmux = c.tmux;
    run.item.record.pid = 4242;
    focusResult_ = c.result;
    focused_.clear();
    model_->setPinned(true);
    model_->setHovering(true);
    const int before = model_->refreshes();
    actions_->jump(run.item);
    EXPECT_EQ(focused_, std::vector<std::string>{run.item.record.key()});
    EXPECT_EQ(model_->notice(), c.notice);
    EXPECT_FALSE(model_->pinned());
    EXPECT_FALSE(model_->hovering());
    const bool finished = c.item.display != DisplayState::working;
    EXPECT_EQ(acknowledged(run.item), finished);
    EXPECT_EQ(model_->refreshes() - before, finished ? 2 : 1);
  }
}

TEST_F(IslandActionsTest, EndedSessionIsReportedAndReloadedWithoutFocusOrRefresh) {
  IslandItem agent = item(Source::claude, "a", DisplayState::awaiting);
  agent.record.pid = 4242;
  alive_ = false;
  model_->setPinned(true);
  const int before = model_->refreshes();
  // Asking to answer in the terminal goes the same way.
  actions_->answer(agent, ApprovalDecision::ask);
  EXPECT_EQ(notice(), "Session has ended");
  EXPECT_TRUE(focused_.empty());
  EXPECT_EQ(model_->refreshes(), before);
  EXPECT_TRUE(model_->pinned());

  actions_->answer(agent, ApprovalDecision::deny);
  EXPECT_EQ(model_->refreshes(), before + 1);
}

TEST_F(IslandActionsTest, GitLinksOpenOnlyOverHttpAndTheItemIsAcknowledged) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {"https://github.com/o/r/pull/1", true},
      {"HTTP://example.com/run", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {std::nullopt, false},
  };
  for (const auto& [url, opens] : cases) {
    SCOPED_TRACE(url.value_or("none"));
    workspace_.links.clear();
    IslandItem git = item(Source::git, "g" + url.value_or(""), DisplayState::done, "CI");
    git.record.openURL = url;
    model_->setPinned(true);
    actions_->jump(git);
    EXPECT_EQ(workspace_.links.size(), opens ? 1u : 0u);
    EXPECT_TRUE(acknowledged(git));
    EXPECT_FALSE(model_->pinned());
  }
}

TEST_F(IslandActionsTest, ServiceAsksRestartsAndKillInTurnAndReportsTheirOutcome) {
  commands_->outputs[{"restart", "--", "db"}] = {0, ""};
  commands_->outputs[{"ps", "-aq", "--filter", "label=com.docker.compose.project=shop"}] = {
      0, "a1\n"};  // its restart exits 1
  IslandItem service = item(Source::service, "s", DisplayState::failed);
  service.record.container = "db";
  service.record.composeProject = "shop";
  service.record.port = 3000;
  actions_->jump(service);
  // The restarts ask at once; the kill asks once this click is handled.
  EXPECT_EQ(asked_, (std::vector<std::string>{"Restart db?", "Restart shop?"}));
  loop_.runPosted();
  EXPECT_EQ(asked_, (std::vector<std::string>{"Restart db?", "Restart shop?",
                                              "Kill the process on port 3000?"}));
  settle();
  EXPECT_FALSE(acknowledged(service));

  IslandItem port = item(Source::service, "port", DisplayState::working);
  port.record.port = 3000;
  auto kill = [&] {
    actions_->jump(port);
    loop_.runPosted();
    settle();
  };
  kill();  // nobody found to stop
  EXPECT_EQ(notice(), "Couldn't stop port 3000");
  probes_->openPorts.insert(3000);
  probes_->lsofOutputs[{"-nP", "-iTCP:3000", "-sTCP:LISTEN", "-t"}] = "777\n";
  // Runs on the kill's worker, the same thread that then checks the port.
  commands_->onSignal = [this](std::int32_t) { probes_->openPorts.clear(); };
  kill();
  EXPECT_EQ(notice(), "Port 3000 is free");

  const std::pair<std::string, std::string> restarts[] = {{"db", "db restarted"},
                                                          {"cache", "Couldn't restart cache"}};
  for (const auto& [name, expected] : restarts) {
    IslandItem one = item(Source::service, name, DisplayState::failed);
    one.record.container = name;
    actions_->jump(one);
    EXPECT_EQ(notice(), "Restarting " + name + "\u2026");
    settle();
    EXPECT_EQ(notice(), expected);
  }

  // Cancelled confirmations do nothing.
  accept_ = false;
  commands_->accept = false;
  model_->show("before");
  actions_->jump(service);
  loop_.runPosted();
  settle();
  EXPECT_EQ(notice(), "before");
}

TEST_F(IslandActionsTest, BubbleTapsPickPinOrAct) {
  IslandItem secret = item(Source::git, "clipboard", DisplayState::done, "Clipboard");
  secret.record.lastEvent = "secret";
  int before = model_->refreshes();
  actions_->bubbleTapped(secret);
  EXPECT_EQ(model_->refreshes(), before);
  EXPECT_FALSE(model_->pick());
  EXPECT_FALSE(model_->pinned());

  IslandItem alert = item(Source::git, "alert-1", DisplayState::done, "Alert");
  actions_->bubbleTapped(alert);
  ASSERT_TRUE(model_->pick());
  EXPECT_EQ(model_->pick()->key, alert.record.key());
  EXPECT_EQ(model_->pick()->pickedAt, loop_.now());
  EXPECT_TRUE(model_->pinned());

  // A finished agent acts at once: focus, acknowledge, unpin.
  IslandItem finished = item(Source::claude, "a", DisplayState::done);
  finished.record.pid = 4242;
  actions_->bubbleTapped(finished);
  EXPECT_EQ(focused_, std::vector<std::string>{finished.record.key()});
  EXPECT_TRUE(acknowledged(finished));
  EXPECT_FALSE(model_->pinned());
  EXPECT_EQ(model_->pick()->key, alert.record.key());

  // A running one, or a finished item without an action, is only picked.
  model_->setPinned(true);
  for (const IslandItem& picked : {item(Source::claude, "w", DisplayState::working),
                                   item(Source::git, "plain", DisplayState::done)}) {
    before = model_->refreshes();
    actions_->bubbleTapped(picked);
    EXPECT_EQ(model_->pick()->key, picked.record.key());
    EXPECT_TRUE(model_->pinned());
    EXPECT_EQ(model_->refreshes(), before + 1);
  }
  EXPECT_EQ(focused_.size(), 1u);
}

TEST_F(IslandActionsTest, PinningPausingAndTheClipboardCard) {
  model_->setHovering(true);
  const int layouts = layoutChanges_;
  actions_->togglePinned();
  EXPECT_TRUE(model_->pinned());
  EXPECT_TRUE(model_->hovering());
  actions_->togglePinned();
  EXPECT_FALSE(model_->pinned());
  EXPECT_FALSE(model_->hovering());
  EXPECT_EQ(layoutChanges_ - layouts, 2);

  actions_->togglePause();
  EXPECT_TRUE(prefs_.paused());
  EXPECT_EQ(OrderedJSON::parse(test::readFile(prefs_.file()))["paused"]->boolValue(), true);
  actions_->togglePause();
  EXPECT_FALSE(prefs_.paused());

  test::FakeClipboard board;
  clipboard_.configure(true, board);
  board.copyText("#336699");
  loop_.advance(ClipboardMonitor::pollInterval);
  ASSERT_TRUE(clipboard_.result());
  const std::string result = *clipboard_.result();
  model_->setPinned(true);
  actions_->copyClipboardResult();
  EXPECT_EQ(board.text(), result);
  EXPECT_EQ(clipboard_.ownCount, board.changeCount());
  EXPECT_EQ(clipboard_.seenCount, board.changeCount());
  EXPECT_FALSE(clipboard_.card());
  EXPECT_FALSE(model_->pinned());
  EXPECT_EQ(notice(), "Copied");
  // The app's own write is not offered again.
  loop_.advance(ClipboardMonitor::pollInterval);
  EXPECT_FALSE(clipboard_.card());

  model_->show("before");
  actions_->copyClipboardResult();
  EXPECT_EQ(notice(), "before");
}

}  // namespace
}  // namespace tobrisk
