#include <gtest/gtest.h>

#include <algorithm>

#include "app/AppDelegate.h"
#include "FakeMotionSetting.h"
#include "installers/HookInstaller.h"
#include "installers/HookTarget.h"
#include "LineClient.h"
#include "ManualMainLoop.h"
#include "session/SessionStore.h"
#include "installers/ShellIntegration.h"
#include "installers/StatusLineInstaller.h"
#include "TestSupport.h"
#include "session/TobriskPaths.h"
#include "app/Shell.h"
#include "island/views/IslandRootView.h"
#include "settings/views/SettingsView.h"
#include "settings/views/SettingsWindow.h"

#include <QAbstractButton>

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::ScopedTempDir;

// A user with a home, a support folder and a settings file of their own, and an app folder that
// carries the relay and the tool.
class AppDelegateTest : public ::testing::Test {
 protected:
  AppDelegateTest()
      : home_("HOME", (dir_.path() / "home").string()),
        support_("TOBRISK_HOME", (dir_.path() / "support").string()),
        config_("XDG_CONFIG_HOME", (dir_.path() / "config").string()),
        zdotdir_("ZDOTDIR", std::nullopt) {
    fs::create_directories(home());
    test::writeFile(app() / "tobrisk-hook", "#!/bin/sh\n# relay\n", 0755);
    test::writeFile(app() / "tobrisk-cli", "#!/bin/sh\n# tool\n", 0755);
  }

  fs::path home() const { return dir_.path() / "home"; }
  fs::path support() const { return dir_.path() / "support"; }
  fs::path app() const { return dir_.path() / "app"; }

  // A fresh settings store read from the file, as at each start of the app.
  Preferences& prefs() {
    if (!prefs_) prefs_ = std::make_unique<Preferences>(Preferences::defaultFile());
    return *prefs_;
  }

  AppDelegate& launch(std::vector<std::string> arguments = {}) {
    delegate_ = std::make_unique<AppDelegate>(loop_, prefs(), center_,
                                              LaunchOptions{std::move(arguments), app()});
    delegate_->applicationDidFinishLaunching();
    // With the upkeep it leaves for after the first window.
    loop_.runPosted();
    return *delegate_;
  }

  // Quits and starts over with the settings as stored.
  void restart() {
    delegate_->applicationWillTerminate();
    delegate_.reset();
    prefs_.reset();
  }

  ScopedTempDir dir_;
  ScopedEnv home_, support_, config_, zdotdir_;
  test::ManualMainLoop loop_;
  NotificationCenter center_;
  std::unique_ptr<Preferences> prefs_;
  std::unique_ptr<AppDelegate> delegate_;
};

TEST_F(AppDelegateTest, CreatingTheDelegateStartsNothing) {
  AppDelegate delegate(loop_, prefs(), center_, LaunchOptions{{}, app()});
  EXPECT_FALSE(fs::exists(support()));
  EXPECT_EQ(delegate.model(), nullptr);
  EXPECT_EQ(loop_.pendingTimers(), 0u);
  EXPECT_EQ(loop_.watchCount(), 0u);
  EXPECT_FALSE(fs::exists(Preferences::defaultFile()));
}

TEST_F(AppDelegateTest, FirstLaunchShowsTheGuideOnceAndMarksTheUserOnboarded) {
  AppDelegate& first = launch();
  EXPECT_TRUE(first.model()->guide().has_value());
  EXPECT_EQ(first.settingsRequests(), 0);
  EXPECT_TRUE(prefs().onboarded());
  restart();
  AppDelegate& second = launch();
  EXPECT_FALSE(second.model()->guide().has_value());
  EXPECT_EQ(second.settingsRequests(), 0);
}

TEST_F(AppDelegateTest, SettingsArgumentOpensTheSettingsAndSkipsTheGuideForGood) {
  AppDelegate& first = launch({"--settings"});
  EXPECT_EQ(first.settingsRequests(), 1);
  EXPECT_FALSE(first.model()->guide().has_value());
  EXPECT_TRUE(prefs().onboarded());
  restart();
  EXPECT_FALSE(launch().model()->guide().has_value());
}

TEST_F(AppDelegateTest, DesktopsReducedMotionReachesTheIslandAndTheSettingsAfterTheFirstWindow) {
  test::FakeMotionSetting* setting = nullptr;
  LaunchOptions options{{}, app()};
  options.motionSetting = [&setting] {
    auto made = std::make_unique<test::FakeMotionSetting>();
    setting = made.get();
    return made;
  };
  prefs().setOnboarded(true);
  delegate_ = std::make_unique<AppDelegate>(loop_, prefs(), center_, std::move(options));
  delegate_->applicationDidFinishLaunching();
  loop_.runPosted();
  // The launch does not wait on the session bus.
  EXPECT_EQ(setting, nullptr);
  loop_.advance(AppDelegate::motionSettingDelay);
  ASSERT_NE(setting, nullptr);
  EXPECT_EQ(setting->follows, 1);

  auto* root = dynamic_cast<IslandRootView*>(delegate_->controller()->panel().content());
  ASSERT_NE(root, nullptr);
  EXPECT_FALSE(root->reduceMotion());
  setting->set(true);
  EXPECT_TRUE(root->reduceMotion());
  EXPECT_EQ(root->animation(), NotchMotion::reducedLayout);
  // A settings window opened afterwards starts with the desktop's value, and follows it.
  delegate_->showSettings(std::nullopt);
  ASSERT_NE(delegate_->settingsWindow(), nullptr);
  EXPECT_TRUE(delegate_->settingsWindow()->view().reduceMotion());
  setting->set(false);
  EXPECT_FALSE(root->reduceMotion());
  EXPECT_FALSE(delegate_->settingsWindow()->view().reduceMotion());
}

TEST_F(AppDelegateTest, EveryWayInBringsTheOneSettingsWindowForward) {
  AppDelegate& delegate = launch({"--settings", "--section=git"});
  SettingsWindow* window = delegate.settingsWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle().toStdString(), "Tobrisk Settings");
  EXPECT_EQ(window->view().selection(), SettingsSection::git);
  const std::vector<std::function<void()>> ways = {
      [&] { delegate.menuBar()->openSettings(); },
      [&] { delegate.model()->onOpenSettings(); },
      [&] { delegate.handleInstanceMessage("reopen"); },
  };
  for (const auto& way : ways) {
    window->close();
    ASSERT_FALSE(window->isVisible());
    way();
    EXPECT_EQ(delegate.settingsWindow(), window);
    EXPECT_TRUE(window->isVisible());
    // Closing and opening again keeps the section that was shown.
    EXPECT_EQ(window->view().selection(), SettingsSection::git);
  }
  delegate.showSettings(SettingsSection::alerts);
  EXPECT_EQ(window->view().selection(), SettingsSection::alerts);
  EXPECT_EQ(delegate.settingsRequests(), 5);
}

TEST_F(AppDelegateTest, AlertLinksShowOnlyWhenExternalAlertsAreOnAndTheLinkIsValid) {
  AppDelegate& delegate = launch();
  delegate.handleURLEvent("tobrisk://alert?title=tests&level=fail");
  ASSERT_EQ(delegate.alerts().records().size(), 1u);
  delegate.handleURLEvent("tobrisk://elsewhere?title=x");
  delegate.handleURLEvent("not a link");
  EXPECT_EQ(delegate.alerts().records().size(), 1u);
  delegate.prefs().setExternalPush(false);
  delegate.handleInstanceMessage("url tobrisk://alert?title=later");
  for (const SessionRecord& record : delegate.alerts().records()) EXPECT_NE(record.title, "later");
}

TEST_F(AppDelegateTest, SetUpAgainStartsANewGuideWhileTheSettingsAreOpen) {
  AppDelegate& delegate = launch({"--settings", "--section=general"});
  ASSERT_FALSE(delegate.model()->guide().has_value());
  SettingsWindow* window = delegate.settingsWindow();
  auto* setUp = window->findChild<QAbstractButton*>("button:Set up\u2026");
  ASSERT_NE(setUp, nullptr);
  setUp->click();
  ASSERT_TRUE(delegate.model()->guide().has_value());
  EXPECT_NE(delegate.model()->guide()->model, nullptr);
  EXPECT_TRUE(window->isVisible());
}

TEST_F(AppDelegateTest, LaunchBuildsEverythingAndStartsTheServers) {
  AppDelegate& delegate = launch();
  ASSERT_NE(delegate.controller(), nullptr);
  EXPECT_NE(dynamic_cast<IslandRootView*>(delegate.controller()->panel().content()), nullptr);
  ASSERT_NE(delegate.menuBar(), nullptr);
  EXPECT_TRUE(delegate.menuBar()->isVisible());
  EXPECT_TRUE(delegate.approvals().started());
  EXPECT_EQ(delegate.updates().starts(), 1);
  EXPECT_TRUE(delegate.alerts().isListening());
  EXPECT_TRUE(fs::is_directory(support() / "sessions"));
  EXPECT_EQ(delegate.controller()->repositions(), 1);
  EXPECT_FALSE(delegate.watchedSignature().empty());
  // Every monitor was configured once; the session monitor's first load refreshed the island.
  EXPECT_EQ(delegate.git().configurations(), 1);
  EXPECT_EQ(delegate.usage().configurations(), 1);
  EXPECT_EQ(delegate.model()->refreshes(), 1);
  delegate.menuBar()->openSettings();
  delegate.menuBar()->checkForUpdates();
  EXPECT_EQ(delegate.settingsRequests(), 1);
  EXPECT_EQ(delegate.updates().checks(), 1);
}

TEST_F(AppDelegateTest, QuitRemovesOnlyTheAlertSocket) {
  AppDelegate& delegate = launch();
  fs::path socket = TobriskPaths::alertSocket();
  EXPECT_TRUE(fs::is_socket(socket));
  EXPECT_EQ(test::fileMode(socket), 0600u);
  delegate.applicationWillTerminate();
  EXPECT_FALSE(fs::exists(socket));
  EXPECT_TRUE(fs::is_directory(support() / "sessions"));
}

TEST_F(AppDelegateTest, ReopeningOpensTheSettings) {
  AppDelegate& delegate = launch();
  EXPECT_FALSE(delegate.applicationShouldHandleReopen());
  delegate.handleInstanceMessage("reopen");
  delegate.handleInstanceMessage("something else");
  EXPECT_EQ(delegate.settingsRequests(), 2);
}

TEST_F(AppDelegateTest, EveryMonitorChangeRefreshesTheIslandAtOnceWithTheTime) {
  AppDelegate& delegate = launch();
  IslandModel& model = *delegate.model();
  std::vector<std::function<void()>*> callbacks = {
      &delegate.monitor().onChange, &delegate.services().onChange, &delegate.git().onChange,
      &delegate.pulls().onChange,   &delegate.deploys().onChange,  &delegate.xcode().onChange,
      &delegate.changes().onChange, &delegate.usage().onChange,    &delegate.clipboard().onChange,
      &delegate.alerts().onChange,  &delegate.updates().onChange};
  for (std::size_t i = 0; i < callbacks.size(); ++i) {
    SCOPED_TRACE(i);
    loop_.advance(1.5);
    int before = model.refreshes();
    (*callbacks[i])();
    EXPECT_EQ(model.refreshes(), before + 1);
    EXPECT_EQ(model.lastRefresh(), loop_.now());
  }
}

TEST_F(AppDelegateTest, ApprovalChangeUpdatesThePanelWithoutARefresh) {
  AppDelegate& delegate = launch();
  int refreshes = delegate.model()->refreshes();
  int updates = delegate.controller()->updates();
  delegate.approvals().onChange();
  EXPECT_EQ(delegate.controller()->updates(), updates + 1);
  EXPECT_EQ(delegate.model()->refreshes(), refreshes);
}

TEST_F(AppDelegateTest, TickReloadsTheSessionsAndWithdrawsRequestsTheyHaveOvertaken) {
  AppDelegate& delegate = launch();
  EXPECT_EQ(delegate.sessionTickInterval(), AppDelegate::quietTick);
  // A relay waits for a session of which the app has no record.
  ApprovalRequest request{"REQ-1", Source::claude, "gone", "/w", "Bash", "ls", {}, {}, {}};
  test::LineClient relay(TobriskPaths::approvalSocket());
  relay.send(encodeApprovalRequest(request) + "\n");
  ASSERT_TRUE(loop_.runUntil([&] { return !delegate.approvals().pending().empty(); }));
  loop_.advance(AppDelegate::quietTick - 1);
  EXPECT_EQ(delegate.approvals().pending().size(), 1u);
  loop_.advance(1);
  EXPECT_TRUE(delegate.approvals().pending().empty());
  EXPECT_EQ(relay.received(), "{\"decision\":\"ask\"}\n");

  // An active session makes the tick come sooner.
  SessionStore::update(Source::codex, "w", TobriskPaths::sessionsDirectory(),
                       [&](std::optional<SessionRecord>& record) {
                         record = SessionRecord(Source::codex, "w", "/w", loop_.now());
                         record->state = SessionState::working;
                       });
  loop_.advance(AppDelegate::quietTick);
  ASSERT_EQ(delegate.monitor().records().size(), 1u);
  EXPECT_EQ(delegate.sessionTickInterval(), AppDelegate::activeTick);
  const int refreshes = delegate.model()->refreshes();
  loop_.advance(AppDelegate::activeTick);
  EXPECT_EQ(delegate.model()->refreshes(), refreshes + 1);
}

TEST_F(AppDelegateTest, AlertServerAsksTheExternalAlertsSetting) {
  AppDelegate& delegate = launch();
  EXPECT_TRUE(delegate.alerts().isEnabled());
  prefs().setExternalPush(false);
  EXPECT_FALSE(delegate.alerts().isEnabled());
}

TEST_F(AppDelegateTest, SeveralSettingsChangedTogetherCauseOneReapplication) {
  AppDelegate& delegate = launch();
  loop_.runPosted();
  int refreshes = delegate.model()->refreshes();
  int repositions = delegate.controller()->repositions();
  int gitConfigurations = delegate.git().configurations();
  prefs().setLanguage(AppLanguage::zh);
  prefs().setPaused(true);
  prefs().setShowMenuBarIcon(false);
  EXPECT_EQ(delegate.model()->refreshes(), refreshes);
  loop_.runPosted();
  EXPECT_EQ(delegate.model()->refreshes(), refreshes + 1);
  EXPECT_EQ(delegate.controller()->repositions(), repositions + 1);
  EXPECT_FALSE(delegate.menuBar()->isVisible());
  // The monitors' settings did not change, so no monitor was reconfigured.
  EXPECT_EQ(delegate.git().configurations(), gitConfigurations);
  // Observation is armed again afterwards, and ignores settings it does not watch.
  prefs().setSoundEnabled(true);
  loop_.runPosted();
  EXPECT_EQ(delegate.model()->refreshes(), refreshes + 1);
  prefs().setPrWatch(true);
  loop_.runPosted();
  EXPECT_EQ(delegate.model()->refreshes(), refreshes + 2);
  EXPECT_TRUE(delegate.pulls().enabled());
}

TEST_F(AppDelegateTest, GitOffTurnsEveryGitMonitorOff) {
  prefs().setPrWatch(true);
  prefs().setDeployWatch(true);
  prefs().setGitEnabled(false);
  AppDelegate& delegate = launch();
  EXPECT_FALSE(delegate.git().enabled());
  EXPECT_FALSE(delegate.pulls().enabled());
  EXPECT_FALSE(delegate.deploys().enabled());
  prefs().setCodexEnabled(false);
  prefs().setClaudeEnabled(false);
  prefs().setGrokEnabled(false);
  loop_.runPosted();
  EXPECT_FALSE(delegate.usage().enabled());
}

TEST_F(AppDelegateTest, RelayIsInstalledAndAStaleClaudeHookRepairedWithABackup) {
  HookInstaller::install(HookTarget::claude(), "/old/place/tobrisk-hook");
  ASSERT_EQ(HookInstaller::status(HookTarget::claude(), TobriskPaths::installedHookBinary()).kind,
            HookInstaller::Status::Kind::stale);
  launch();
  EXPECT_EQ(test::readFile(TobriskPaths::installedHookBinary()),
            test::readFile(app() / "tobrisk-hook"));
  EXPECT_EQ(HookInstaller::status(HookTarget::claude(), TobriskPaths::installedHookBinary()).kind,
            HookInstaller::Status::Kind::installed);
  bool backedUp = false;
  for (const auto& entry : fs::directory_iterator(support() / "backups"))
    backedUp = backedUp || entry.path().filename().string().starts_with("claude-");
  EXPECT_TRUE(backedUp);
}

TEST_F(AppDelegateTest, LaunchNeverConnectsAnAgentNorRepairsASwitchedOffOne) {
  HookInstaller::install(HookTarget::codex(), "/old/place/tobrisk-hook");
  std::string codexBefore = test::readFile(HookTarget::codex().fileURL);
  prefs().setCodexEnabled(false);
  launch();
  EXPECT_EQ(test::readFile(HookTarget::codex().fileURL), codexBefore);
  for (Source agent : allAgents) {
    if (agent == Source::codex) continue;
    SCOPED_TRACE(std::string(rawValue(agent)));
    EXPECT_FALSE(fs::exists(HookTarget::target(agent).fileURL));
  }
}

TEST_F(AppDelegateTest, EarlierStatusLineIsRemovedOtherwiseClaudeIsLeftAlone) {
  fs::path settings = HookTarget::claude().fileURL;
  const std::string ours =
      R"({"statusLine": {"type": "command", "command": "'/x/tobrisk-hook' --statusline"}})";
  test::writeFile(settings, ours);
  launch();
  EXPECT_EQ(StatusLineInstaller::status(HookTarget::claude()).kind,
            StatusLineInstaller::Status::Kind::off);
  restart();
  const std::string theirs = R"({"statusLine": {"type": "command", "command": "my-line"}})";
  test::writeFile(settings, theirs);
  launch();
  EXPECT_EQ(test::readFile(settings), theirs);
}

TEST_F(AppDelegateTest, ShellWatchOffTouchesNeitherLocalBinNorTheZshFile) {
  test::writeFile(home() / ".zshrc", "# mine\n");
  launch();
  EXPECT_FALSE(fs::exists(home() / ".local"));
  EXPECT_FALSE(fs::exists(TobriskPaths::installedCLIBinary()));
  EXPECT_EQ(test::readFile(home() / ".zshrc"), "# mine\n");
}

TEST_F(AppDelegateTest, ShellWatchOnInstallsTheToolAndTheZshIntegration) {
  test::writeFile(home() / ".zshrc", "# mine\n");
  prefs().setShellWatch(true);
  launch();
  EXPECT_TRUE(fs::is_symlink(home() / ".local/bin/tobrisk"));
  EXPECT_EQ(test::fileMode(TobriskPaths::installedCLIBinary()), 0755u);
  EXPECT_TRUE(ShellIntegration::isInstalled(home() / ".zshrc"));
  EXPECT_TRUE(fs::exists(ShellIntegration::scriptURL()));
}

TEST_F(AppDelegateTest, ZshIntegrationIsWrittenEvenWhenTheAppLacksTheTool) {
  fs::remove(app() / "tobrisk-cli");
  prefs().setShellWatch(true);
  launch();
  EXPECT_FALSE(fs::exists(TobriskPaths::installedCLIBinary()));
  EXPECT_TRUE(ShellIntegration::isInstalled(home() / ".zshrc"));
}

TEST_F(AppDelegateTest, AgentSessionsTeachTheTwelveNewestRepositories) {
  // Thirteen sessions in thirteen repositories; keys sort as their numbers do.
  for (int i = 10; i < 23; ++i) {
    fs::path repo = home() / ("repo" + std::to_string(i));
    fs::create_directories(repo / ".git");
    SessionStore::update(Source::codex, "s" + std::to_string(i), TobriskPaths::sessionsDirectory(),
                         [&](std::optional<SessionRecord>& record) {
                           record = SessionRecord(Source::codex, "s" + std::to_string(i),
                                                  (repo / "src").string(), loop_.now());
                         });
  }
  launch();
  const StringList& repos = prefs().autoRepos();
  ASSERT_EQ(repos.size(), 12u);
  EXPECT_EQ(repos.front(), (home() / "repo22").string());
  EXPECT_EQ(repos.back(), (home() / "repo11").string());
}

TEST_F(AppDelegateTest, IgnoredOrWatchedRepositoriesAreNeverRemembered) {
  prefs().setWatchedRepos({"/w"});
  prefs().setIgnoredRepos({"/i"});
  AppDelegate& delegate = launch();
  StringList list = {"/a", "/b"};
  delegate.remember("/w", list);
  delegate.remember("/i", list);
  EXPECT_EQ(list, (StringList{"/a", "/b"}));
  delegate.remember("/b", list);
  EXPECT_EQ(list, (StringList{"/b", "/a"}));
  fs::create_directories(dir_.path() / "new");
  delegate.gitActivity((dir_.path() / "new").string());
  EXPECT_EQ(prefs().autoRepos(), (StringList{(dir_.path() / "new").string()}));
  delegate.gitActivity("/w");
  EXPECT_EQ(prefs().autoRepos().size(), 1u);
}

TEST_F(AppDelegateTest, AgentTurnSeenByTheSessionMonitorBecomesAChangeRecord) {
  const fs::path repo = dir_.path() / "repo";
  fs::create_directories(repo);
  const std::string git = Shell::find("git").value_or("/usr/bin/git");
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{"init", "-q"},
        {"add", "-A"},
        {"-c", "user.name=T", "-c", "user.email=t@example.com", "commit", "-q", "-m", "m"}}) {
    test::writeFile(repo / "a", "a\n");
    auto result = Shell::runBlocking(git, arguments, repo.string(), {}, 20);
    ASSERT_TRUE(result && result->status == 0) << arguments.front();
  }
  AppDelegate& delegate = launch();
  const double turn = loop_.now();
  auto session = [&](SessionState state) {
    SessionStore::update(Source::claude, "s", TobriskPaths::sessionsDirectory(),
                         [&](std::optional<SessionRecord>& record) {
                           record = SessionRecord(Source::claude, "s", repo.string(), loop_.now());
                           record->state = state;
                           record->turnStartedAt = turn;
                         });
    // The session monitor hears of the write on its own time (the folder event or the datagram
    // may come after a tick): its record is waited for, with the clock moving as in the app, and
    // then one more tick lets the change monitor see what it holds.
    const bool seen = loop_.runUntil([&] {
      loop_.advance(AppDelegate::quietTick);
      const std::vector<SessionRecord>& records = delegate.monitor().records();
      return std::any_of(records.begin(), records.end(), [&](const SessionRecord& record) {
        return record.key() == "claude-s" && record.state == state;
      });
    });
    loop_.advance(AppDelegate::quietTick);
    return seen && loop_.runUntil([&] { return !delegate.changes().busy(); });
  };
  ASSERT_TRUE(session(SessionState::working));
  test::writeFile(repo / "a", "a\nb\n");
  ASSERT_TRUE(session(SessionState::done));
  ASSERT_EQ(delegate.changes().records().size(), 1u);
  EXPECT_EQ(delegate.changes().records()[0].sessionID, "changes-claude-s");
  EXPECT_EQ(delegate.changes().sets().at("changes-claude-s").files.size(), 1u);

  // Switching the summary off clears the records at the next refresh.
  prefs().setChangeSummary(false);
  loop_.advance(AppDelegate::quietTick);
  EXPECT_TRUE(delegate.changes().records().empty());
}

TEST_F(AppDelegateTest, GitActivityUnderHomeIsFollowedWhileGitAndFollowingAreOn) {
  const fs::path repo = home() / "code/app";
  fs::create_directories(repo);
  const std::string git = Shell::find("git").value_or("/usr/bin/git");
  auto commit = [&](const std::string& text) {
    test::writeFile(repo / "a", text);
    for (std::vector<std::string> arguments :
         {std::vector<std::string>{"init", "-q"},
          {"add", "-A"},
          {"-c", "user.name=T", "-c", "user.email=t@example.com", "commit", "-q", "-m", text}}) {
      auto result = Shell::runBlocking(git, arguments, repo.string(), {}, 20);
      ASSERT_TRUE(result && result->status == 0) << arguments.front();
    }
  };
  commit("1");
  AppDelegate& delegate = launch();
  ASSERT_TRUE(delegate.hasRepoDiscovery());
  EXPECT_TRUE(prefs().autoRepos().empty());
  commit("2");
  // The clock moves while waiting, as in the app: events that reach the discovery after its first
  // report of a burst are gathered until its latency has passed.
  EXPECT_TRUE(loop_.runUntil([&] {
    loop_.advance(0.1);
    return prefs().autoRepos() == StringList{repo.string()};
  }));

  prefs().setFollowAgentRepos(false);
  loop_.runPosted();
  EXPECT_FALSE(delegate.hasRepoDiscovery());
  prefs().setFollowAgentRepos(true);
  loop_.runPosted();
  EXPECT_TRUE(delegate.hasRepoDiscovery());
  prefs().setGitEnabled(false);
  loop_.runPosted();
  EXPECT_FALSE(delegate.hasRepoDiscovery());
  // Following the repository started git on worker threads that post to this loop; the loop
  // goes with the test, so the test ends only once that work has come back.
  EXPECT_TRUE(loop_.runUntil([&] { return !delegate.git().busy(); }));
}

}  // namespace
}  // namespace tobrisk
