#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/AtomicFile.h"
#include "foundation/Error.h"
#include "FakeServiceProbeSystem.h"
#include "FakeWorkspace.h"
#include "installers/HookTarget.h"
#include "ManualMainLoop.h"
#include "ScopedLanguage.h"
#include "installers/ShellIntegration.h"
#include "TestSupport.h"
#include "session/TobriskPaths.h"
#include "app/FolderAccess.h"
#include "monitors/GitMonitor.h"
#include "app/Preferences.h"
#include "monitors/ServiceMonitor.h"
#include "app/SessionMonitor.h"
#include "settings/SettingsModel.h"
#include "settings/UpdateModel.h"
#include "platform/FolderPicker.h"
#include "platform/LoginItems.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::ScopedTempDir;
using Kind = HookInstaller::Status::Kind;
using Field = SettingsModel::Field;

// A login-item service whose answers the test sets.
class FakeLoginItems final : public LoginItems {
 public:
  bool state = false;
  // What a registration leaves: true enables, false waits for an approval that never comes.
  bool registrationEnables = true;
  std::optional<std::string> failure;
  int calls = 0;

  bool enabled() const override { return state; }
  void registerApp() override {
    ++calls;
    if (failure) throw Error(*failure);
    state = registrationEnables;
  }
  void unregisterApp() override {
    ++calls;
    if (failure) throw Error(*failure);
    state = false;
  }
};

class FakeFolderPicker final : public FolderPicker {
 public:
  std::optional<fs::path> answer;
  std::vector<std::string> prompts;
  std::optional<fs::path> pickFolder(const std::string& prompt) override {
    prompts.push_back(prompt);
    return answer;
  }
};

// Only the confirmation is used here; the test declines it so nothing is killed.
class DecliningCommands final : public ServiceCommandSystem {
 public:
  std::vector<std::string> asked;
  std::optional<std::string> find(std::string_view) override { return std::nullopt; }
  std::optional<Shell::Result> run(const std::string&, const std::vector<std::string>&,
                                   double) override {
    return std::nullopt;
  }
  std::optional<double> startTime(std::int32_t) override { return std::nullopt; }
  void signal(std::int32_t, int) override {}
  void sleep(double) override {}
  bool confirm(const std::string& message, const std::string&, const std::string&,
               const std::string&) override {
    asked.push_back(message);
    return false;
  }
};

class SettingsModelTest : public ::testing::Test {
 protected:
  SettingsModelTest()
      : homeEnv_("HOME", home().string()),
        supportEnv_("TOBRISK_HOME", support().string()),
        configEnv_("XDG_CONFIG_HOME", (dir_.path() / "config").string()),
        zdotdirEnv_("ZDOTDIR", std::nullopt),
        prefs_(dir_.path() / "settings.json"),
        commands_(std::make_shared<DecliningCommands>()),
        services_(loop_, std::make_shared<FakeServiceProbeSystem>(), commands_,
                  ServiceProbes::Options{}),
        monitor_(loop_),
        git_(loop_),
        updates_(prefs_, loop_, workspace_) {
    fs::create_directories(home());
    test::writeFile(app() / "tobrisk-hook", "#!/bin/sh\nexit 0\n", 0755);
    test::writeFile(app() / "tobrisk-cli", "#!/bin/sh\nexit 0\n", 0755);
  }

  fs::path home() const { return dir_.path() / "home"; }
  fs::path support() const { return dir_.path() / "support"; }
  fs::path app() const { return dir_.path() / "app"; }
  fs::path relay() const { return support() / "bin" / "tobrisk-hook"; }
  fs::path rc() const { return home() / ".zshrc"; }
  fs::path script() const { return support() / "shell" / "tobrisk.zsh"; }

  SettingsModel& model(std::optional<fs::path> appFolder) {
    model_ = std::make_unique<SettingsModel>(
        prefs_, monitor_, services_, git_, updates_,
        SettingsModel::Platform{loop_, center_, login_, picker_, std::move(appFolder)});
    observation_ = model_->observe([this](Field field) { seen_.push_back(field); });
    return *model_;
  }
  SettingsModel& model() { return model(app()); }

  long count(Field field) const { return std::count(seen_.begin(), seen_.end(), field); }

  ScopedTempDir dir_;
  ScopedEnv homeEnv_, supportEnv_, configEnv_, zdotdirEnv_;
  test::ScopedLanguage english_{AppLanguage::en};
  test::ManualMainLoop loop_;
  NotificationCenter center_;
  Preferences prefs_;
  test::FakeWorkspace workspace_;
  std::shared_ptr<DecliningCommands> commands_;
  ServiceMonitor services_;
  SessionMonitor monitor_;
  GitMonitor git_;
  UpdateModel updates_;
  FakeLoginItems login_;
  FakeFolderPicker picker_;
  std::unique_ptr<SettingsModel> model_;
  Cancellable observation_;
  std::vector<Field> seen_;
};

TEST(SettingsSectionTest, CaseNamesRoundTripInSidebarOrderAndNothingElseParses) {
  const std::vector<std::string_view> names = {"sources", "build",  "services", "git",
                                               "notch",   "alerts", "jumpBack", "general"};
  ASSERT_EQ(allSettingsSections.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(rawValue(allSettingsSections[i]), names[i]);
    EXPECT_EQ(settingsSectionFromRawValue(names[i]), allSettingsSections[i]);
  }
  for (std::string_view text : {"", "Sources", "sources ", "jumpback", "jump-back", "settings"})
    EXPECT_EQ(settingsSectionFromRawValue(text), std::nullopt) << text;

  test::ScopedLanguage english(AppLanguage::en);
  EXPECT_EQ(title(SettingsSection::sources), "Agents");
  EXPECT_EQ(subtitle(SettingsSection::git),
            "Branch, uncommitted changes and CI for repositories you pick.");
  EXPECT_EQ(sidebarSymbol(SettingsSection::sources), "point.3.connected.trianglepath.dotted");
  EXPECT_EQ(sidebarSymbol(SettingsSection::general), "gearshape");
  test::ScopedLanguage chinese(AppLanguage::zh);
  EXPECT_EQ(title(SettingsSection::general), "通用");
}

TEST_F(SettingsModelTest, CreationReadsTheLoginItemAndEveryAgentsStatus) {
  login_.state = true;
  test::writeFile(home() / ".claude/settings.json", "{ not json");
  SettingsModel& settings = model();
  EXPECT_TRUE(settings.launchAtLogin());
  ASSERT_EQ(settings.status().size(), allAgents.size());
  EXPECT_EQ(settings.status(Source::claude).kind, Kind::unreadable);
  EXPECT_EQ(settings.status(Source::codex).kind, Kind::notInstalled);
  EXPECT_EQ(settings.newService(), "");
  EXPECT_FALSE(settings.message() || settings.shellMessage() || settings.cliMessage() ||
               settings.serviceError() || settings.requestedSection() || settings.folderAccess());

  // Every entry written tells the observers, changed or not.
  settings.refreshStatus();
  EXPECT_EQ(count(Field::status), static_cast<long>(allAgents.size()));
}

TEST_F(SettingsModelTest, EqualValuesAreStoredWithoutTellingObservers) {
  SettingsModel& settings = model();
  settings.setNewService("");
  settings.setMessage(std::nullopt);
  settings.setRequestedSection(std::nullopt);
  EXPECT_TRUE(seen_.empty());
  settings.setRequestedSection(SettingsSection::git);
  settings.setRequestedSection(SettingsSection::git);
  settings.setFolderAccess(std::map<std::string, bool>{{"Documents", true}});
  settings.setFolderAccess(std::map<std::string, bool>{{"Documents", true}});
  EXPECT_EQ(seen_, (std::vector<Field>{Field::requestedSection, Field::folderAccess}));
}

TEST_F(SettingsModelTest, ConnectingEachAgentInstallsItsHooksAndSaysWhatToDoNext) {
  const std::vector<std::pair<Source, std::string>> cases = {
      {Source::claude,
       "Claude Code hooks added. New sessions report to Tobrisk; restart running ones."},
      {Source::codex, "Codex hooks added. Codex will ask you to trust them on its next start."},
      {Source::grok,
       "Grok Build hooks added in ~/.grok/hooks/tobrisk.json. Restart running sessions."},
      {Source::commandcode,
       "Command Code hooks added. Restart cmd to load them. It reports tool use and finished "
       "turns, but not approval prompts."},
      {Source::devin, "Devin hooks added. New sessions report to Tobrisk; restart running ones."},
      {Source::qwen,
       "Qwen Code hooks added. New sessions report to Tobrisk; restart running ones."},
      {Source::copilot,
       "Copilot CLI hooks added in ~/.copilot/hooks/tobrisk.json. Restart running sessions."},
      {Source::pi,
       "pi extension written to ~/.pi/agent/extensions/tobrisk.ts. Run /reload in pi or restart "
       "it. pi has no approval prompts, so this reports status only."},
      {Source::kimi,
       "Kimi hooks added to config.toml. It reports tool use, finished turns and approval "
       "prompts; answer approvals in the terminal."},
  };
  prefs_.setCodexEnabled(false);
  const std::string settingsBefore = test::readFile(prefs_.file());
  SettingsModel& settings = model();
  for (const auto& [agent, expected] : cases) {
    SCOPED_TRACE(std::string(rawValue(agent)));
    // The generic text names the agent as the rows do.
    if (agent == Source::claude || agent == Source::devin || agent == Source::qwen) {
      EXPECT_NE(expected.find(displayName(agent)), std::string::npos);
    }
    settings.connect(agent);
    EXPECT_EQ(settings.message(), expected);
    EXPECT_EQ(settings.status(agent).kind, Kind::installed);
    EXPECT_TRUE(fs::exists(SettingsModel::configurationFile(agent)));
  }
  EXPECT_EQ(test::fileMode(relay()), 0755u);

  // Disconnecting all of them leaves the last agent's message, the relay and the settings alone.
  for (Source agent : allAgents) settings.disconnect(agent);
  EXPECT_EQ(settings.message(),
            "Removed Tobrisk hooks from Kimi Code. Your other hooks were left untouched.");
  for (Source agent : allAgents) EXPECT_EQ(settings.status(agent).kind, Kind::notInstalled);
  EXPECT_TRUE(fs::exists(relay()));
  EXPECT_EQ(test::readFile(prefs_.file()), settingsBefore);
  EXPECT_FALSE(prefs_.codexEnabled());
}

TEST_F(SettingsModelTest, ConnectKeepsTheUsersOwnHooksAndBacksTheFileUp) {
  const std::string own =
      R"({"hooks": {"Stop": [{"hooks": [{"type": "command", "command": "say done"}]}]}})";
  test::writeFile(home() / ".claude/settings.json", own);
  SettingsModel& settings = model();
  settings.connect(Source::claude);
  const std::string installed = test::readFile(home() / ".claude/settings.json");
  EXPECT_NE(installed.find("say done"), std::string::npos);
  EXPECT_NE(installed.find("TOBRISK_MANAGED=1"), std::string::npos);
  EXPECT_FALSE(fs::is_empty(support() / "backups"));
  settings.disconnect(Source::claude);
  EXPECT_NE(test::readFile(home() / ".claude/settings.json").find("say done"), std::string::npos);
}

TEST_F(SettingsModelTest, FailedConnectionsNameTheAgentsFileAndShowItsRealState) {
  struct Case {
    Source agent;
    std::string contents;  // the agent's file before; empty for none
    bool relayCarried;
    Kind after;
    std::string detail;  // a part of the error text
  };
  const std::vector<Case> cases = {
      // The relay copy fails, yet the message names the configuration that was not changed.
      {Source::claude, "", false, Kind::notInstalled, "tobrisk-hook"},
      {Source::claude, "{ \"hooks\": ", true, Kind::unreadable, ""},
      {Source::kimi, "hooks = [{ event = \"Stop\" }]\n", true, Kind::notInstalled, "inline"},
      {Source::pi, "export default function () {}\n", true, Kind::unreadable, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.agent)) + " " + c.contents);
    const fs::path file = SettingsModel::configurationFile(c.agent);
    fs::remove(file);
    if (!c.contents.empty()) test::writeFile(file, c.contents);
    SettingsModel& settings = model(c.relayCarried ? std::optional(app()) : std::nullopt);
    settings.connect(c.agent);
    ASSERT_TRUE(settings.message());
    const std::string prefix = "Couldn't update " + file.string() + ": ";
    EXPECT_EQ(settings.message()->substr(0, prefix.size()), prefix);
    EXPECT_GT(settings.message()->size(), prefix.size());
    EXPECT_NE(settings.message()->find(c.detail), std::string::npos);
    EXPECT_EQ(settings.status(c.agent).kind, c.after);
    if (c.contents.empty()) {
      EXPECT_FALSE(fs::exists(file));
    } else {
      EXPECT_EQ(test::readFile(file), c.contents);
    }
  }
}

TEST_F(SettingsModelTest, DisconnectFailureNamesTheFile) {
  const fs::path file = home() / ".claude/settings.json";
  test::writeFile(file, "[1, 2");
  SettingsModel& settings = model();
  settings.disconnect(Source::claude);
  ASSERT_TRUE(settings.message());
  EXPECT_EQ(settings.message()->rfind("Couldn't update " + file.string() + ": ", 0), 0u);
  EXPECT_EQ(test::readFile(file), "[1, 2");
}

TEST_F(SettingsModelTest, ShellWatchWritesTheStoredThresholdAndFollowsItsChanges) {
  SettingsModel& settings = model();
  const std::string cli = TobriskPaths::installedCLIBinary().string();
  // While off, a new threshold is only stored.
  settings.setShellMinSeconds(25);
  EXPECT_EQ(prefs_.shellMinSeconds(), 25);
  EXPECT_FALSE(fs::exists(script()));

  settings.setShellWatch(true);
  EXPECT_EQ(settings.shellMessage(),
            "Added to ~/.zshrc. New terminal windows will report commands that run longer than "
            "25 s.");
  EXPECT_TRUE(prefs_.shellWatch());
  EXPECT_TRUE(ShellIntegration::isInstalled(rc()));
  EXPECT_EQ(test::readFile(script()), ShellIntegration::script(cli, 25));
  EXPECT_TRUE(fs::is_symlink(home() / ".local/bin/tobrisk"));

  settings.setShellMinSeconds(3);
  EXPECT_EQ(test::readFile(script()), ShellIntegration::script(cli, 3));
  EXPECT_EQ(settings.shellMessage(),
            "Added to ~/.zshrc. New terminal windows will report commands that run longer than "
            "25 s.");

  settings.setShellWatch(false);
  EXPECT_EQ(settings.shellMessage(),
            "Removed from ~/.zshrc. Open terminals keep reporting until they are closed.");
  EXPECT_FALSE(prefs_.shellWatch());
  EXPECT_FALSE(ShellIntegration::isInstalled(rc()));
  EXPECT_FALSE(fs::exists(script()));
}

TEST_F(SettingsModelTest, ShellWatchZdotdirIsHonoured) {
  ScopedEnv zdotdir("ZDOTDIR", (dir_.path() / "zdot").string());
  SettingsModel& settings = model();
  settings.setShellWatch(true);
  EXPECT_TRUE(ShellIntegration::isInstalled(dir_.path() / "zdot/.zshrc"));
  EXPECT_FALSE(fs::exists(rc()));
}

TEST_F(SettingsModelTest, FailedShellChangeLeavesTheSwitchWhereTheStartupFileIs) {
  // An older block is still in the file; the tool cannot be installed.
  const std::string old = "export A=1\n" + ShellIntegration::block(script());
  test::writeFile(rc(), old);
  SettingsModel& settings = model(std::nullopt);
  settings.setShellWatch(true);
  ASSERT_TRUE(settings.shellMessage());
  EXPECT_EQ(settings.shellMessage()->rfind("Couldn't update ~/.zshrc: ", 0), 0u);
  EXPECT_TRUE(prefs_.shellWatch());
  EXPECT_EQ(test::readFile(rc()), old);

  // Without a block the switch goes off.
  fs::remove(rc());
  prefs_.setShellWatch(true);
  settings.setShellWatch(true);
  EXPECT_FALSE(prefs_.shellWatch());
}

TEST_F(SettingsModelTest, FailedShellRemovalKeepsTheSwitchOn) {
  SettingsModel& settings = model();
  settings.setShellWatch(true);
  // A folder where the start-up file's replacement would be written makes the write fail.
  fs::create_directories(AtomicFile::temporaryPath(rc()) / "x");
  settings.setShellWatch(false);
  ASSERT_TRUE(settings.shellMessage());
  EXPECT_EQ(settings.shellMessage()->rfind("Couldn't update ~/.zshrc: ", 0), 0u);
  EXPECT_TRUE(prefs_.shellWatch());
  EXPECT_TRUE(ShellIntegration::isInstalled(rc()));
}

TEST_F(SettingsModelTest, InstallingTheCommandReportsItsOutcome) {
  SettingsModel& settings = model();
  settings.installCLI();
  EXPECT_EQ(settings.cliMessage(),
            "Installed. Make sure ~/.local/bin is on your PATH, then try: tobrisk run -- npm test");
  EXPECT_EQ(fs::read_symlink(home() / ".local/bin/tobrisk"), TobriskPaths::installedCLIBinary());

  SettingsModel& without = model(std::nullopt);
  without.installCLI();
  ASSERT_TRUE(without.cliMessage());
  EXPECT_EQ(without.cliMessage()->rfind("Couldn't install the command: ", 0), 0u);
  EXPECT_GT(without.cliMessage()->size(), std::string("Couldn't install the command: ").size());
}

TEST_F(SettingsModelTest, LaunchAtLoginFollowsTheServicesStatus) {
  SettingsModel& settings = model();
  settings.setLaunchAtLogin(true);
  EXPECT_TRUE(settings.launchAtLogin());
  EXPECT_FALSE(settings.message());
  settings.setLaunchAtLogin(false);
  EXPECT_FALSE(settings.launchAtLogin());

  // A registration that waits for approval reads as off, without a message.
  login_.registrationEnables = false;
  settings.setLaunchAtLogin(true);
  EXPECT_FALSE(settings.launchAtLogin());
  EXPECT_FALSE(settings.message());

  login_.state = true;
  login_.failure = "no autostart folder";
  settings.setLaunchAtLogin(false);
  EXPECT_EQ(settings.message(), "Launch at login failed: no autostart folder");
  EXPECT_TRUE(settings.launchAtLogin());
}

TEST_F(SettingsModelTest, AddedServicesAreCanonicalAndListedOnce) {
  SettingsModel& settings = model();
  const std::string hint =
      "Use a port (3000), a name and port (web:3000), docker:container-name or "
      "compose:project-name.";
  settings.setNewService("   ");
  settings.addService();
  EXPECT_EQ(settings.serviceError(), hint);
  EXPECT_EQ(settings.newService(), "   ");
  EXPECT_TRUE(prefs_.watchedServices().empty());

  for (int i = 0; i < 2; ++i) {
    settings.setNewService(" web:3000 ");
    settings.addService();
    EXPECT_FALSE(settings.serviceError());
    EXPECT_EQ(settings.newService(), "");
  }
  settings.setNewService("docker:db");
  settings.addService();
  EXPECT_EQ(prefs_.watchedServices(), (StringList{"web:3000", "docker:db"}));

  settings.watchPort(3000);
  settings.watchPort(3000);
  EXPECT_EQ(prefs_.watchedServices(), (StringList{"web:3000", "docker:db", "3000"}));

  prefs_.setWatchedServices({"3000", "web:3000", "3000", "docker:db"});
  settings.removeService("3000");
  EXPECT_EQ(prefs_.watchedServices(), (StringList{"web:3000", "docker:db"}));
  settings.removeService("8080");
  EXPECT_EQ(prefs_.watchedServices(), (StringList{"web:3000", "docker:db"}));
}

TEST_F(SettingsModelTest, KillPortAsksTheServiceMonitorLater) {
  SettingsModel& settings = model();
  settings.killPort(5173);
  EXPECT_TRUE(commands_->asked.empty());
  loop_.runPosted();
  EXPECT_EQ(commands_->asked, (std::vector<std::string>{"Kill the process on port 5173?"}));
}

TEST_F(SettingsModelTest, FolderAccessArrivesOnTheMainLoop) {
  fs::create_directories(home() / "Documents");
  fs::create_directories(home() / "Downloads");
  int posted = 0;
  Cancellable heard = center_.observe(FolderAccess::folderAccessChanged, [&] { ++posted; });
  SettingsModel& settings = model();
  settings.requestFolderAccess();
  ASSERT_TRUE(loop_.runUntil([&] { return settings.folderAccess().has_value(); }));
  EXPECT_EQ(*settings.folderAccess(),
            (std::map<std::string, bool>{{"Documents", true}, {"Downloads", true}}));
  EXPECT_EQ(posted, 1);
}

TEST_F(SettingsModelTest, PickedFoldersAreWatchedOnce) {
  SettingsModel& settings = model();
  settings.addRepo();
  EXPECT_EQ(picker_.prompts, (std::vector<std::string>{"Watch"}));
  EXPECT_TRUE(prefs_.watchedRepos().empty());

  picker_.answer = dir_.path() / "not-a-repo";
  fs::create_directories(*picker_.answer);
  settings.addRepo();
  settings.addRepo();
  EXPECT_EQ(prefs_.watchedRepos(), (StringList{(dir_.path() / "not-a-repo").string()}));
}

TEST_F(SettingsModelTest, RemovingADiscoveredRepositoryIgnoresItFromThenOn) {
  SettingsModel& settings = model();
  prefs_.setWatchedRepos({"/w/a", "/w/both", "/w/a"});
  prefs_.setAutoRepos({"/w/both", "/w/auto"});
  prefs_.setIgnoredRepos({"/w/old"});

  settings.removeRepo("/w/a");
  EXPECT_EQ(prefs_.watchedRepos(), (StringList{"/w/both"}));
  EXPECT_EQ(prefs_.ignoredRepos(), (StringList{"/w/old"}));

  settings.removeRepo("/w/both");
  settings.removeRepo("/w/auto");
  EXPECT_TRUE(prefs_.watchedRepos().empty());
  EXPECT_TRUE(prefs_.autoRepos().empty());
  EXPECT_EQ(prefs_.ignoredRepos(), (StringList{"/w/old", "/w/both", "/w/auto"}));
}

class AutostartLoginItemsTest : public ::testing::Test {
 protected:
  AutostartLoginItemsTest()
      : home_("HOME", (dir_.path() / "home").string()),
        config_("XDG_CONFIG_HOME", (dir_.path() / "config").string()) {}
  fs::path entry() const { return dir_.path() / "config/autostart/tobrisk.desktop"; }

  ScopedTempDir dir_;
  ScopedEnv home_, config_;
};

TEST_F(AutostartLoginItemsTest, RegistersAndRemovesItsOwnEntry) {
  AutostartLoginItems items("/opt/Tobrisk/bin/Tobrisk");
  EXPECT_FALSE(items.enabled());
  items.unregisterApp();  // nothing there: nothing to do

  items.registerApp();
  EXPECT_TRUE(items.enabled());
  const std::string text = test::readFile(entry());
  EXPECT_NE(text.find("\nExec=\"/opt/Tobrisk/bin/Tobrisk\"\n"), std::string::npos);
  EXPECT_NE(text.find("\nX-Tobrisk-LoginItem=true\n"), std::string::npos);
  EXPECT_EQ(test::fileMode(entry()), 0600u);
  items.registerApp();
  EXPECT_EQ(fs::directory_iterator(entry().parent_path()) == fs::directory_iterator(), false);
  EXPECT_EQ(std::distance(fs::directory_iterator(entry().parent_path()), {}), 1);

  items.unregisterApp();
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_FALSE(items.enabled());
}

TEST_F(AutostartLoginItemsTest, WithoutXdgConfigHomeTheEntryGoesUnderDotConfig) {
  ScopedEnv relative("XDG_CONFIG_HOME", "relative/config");
  EXPECT_EQ(AutostartLoginItems::entryFile(),
            dir_.path() / "home/.config/autostart/tobrisk.desktop");
}

TEST_F(AutostartLoginItemsTest, ExecValueQuotesWhatTheDesktopWouldOtherwiseRead) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/opt/My Apps/Tobrisk", R"("/opt/My Apps/Tobrisk")"},
      {"/opt/100%/Tobrisk", R"("/opt/100%%/Tobrisk")"},
      {"/opt/a\"b$c`d/Tobrisk", R"("/opt/a\\"b\\$c\\`d/Tobrisk")"},
      {"/opt/back\\slash/Tobrisk", R"("/opt/back\\\\slash/Tobrisk")"},
  };
  for (const auto& [path, expected] : cases)
    EXPECT_EQ(AutostartLoginItems::execValue(path), expected) << path;
  // A line break would start a new key in the entry.
  AutostartLoginItems items("/opt/evil\nX-Other=1/Tobrisk");
  EXPECT_THROW(items.registerApp(), Error);
  EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(AutostartLoginItemsTest, SomeoneElsesEntryIsReadButNeverRemoved) {
  const std::string foreign = "[Desktop Entry]\nType=Application\nExec=Tobrisk --settings\n";
  test::writeFile(entry(), foreign);
  AutostartLoginItems items("/opt/Tobrisk");
  EXPECT_TRUE(items.enabled());
  EXPECT_THROW(items.unregisterApp(), Error);
  EXPECT_EQ(test::readFile(entry()), foreign);

  test::writeFile(entry(), foreign + "Hidden=true\n");
  EXPECT_FALSE(items.enabled());
  test::writeFile(entry(), foreign + "X-GNOME-Autostart-enabled=false\n");
  EXPECT_FALSE(items.enabled());
}

TEST_F(AutostartLoginItemsTest, ALinkAtTheEntrysNameIsReplacedNotWrittenThrough) {
  const fs::path elsewhere = dir_.path() / "elsewhere.desktop";
  test::writeFile(elsewhere, "[Desktop Entry]\nName=Other\n");
  fs::create_directories(entry().parent_path());
  fs::create_symlink(elsewhere, entry());
  AutostartLoginItems items("/opt/Tobrisk");
  items.registerApp();
  EXPECT_FALSE(fs::is_symlink(entry()));
  EXPECT_EQ(test::readFile(elsewhere), "[Desktop Entry]\nName=Other\n");
}

}  // namespace
}  // namespace tobrisk
