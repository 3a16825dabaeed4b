#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "FakeWorkspace.h"
#include "installers/HookInstaller.h"
#include "installers/HookTarget.h"
#include "ManualMainLoop.h"
#include "installers/ShellIntegration.h"
#include "TestSupport.h"
#include "session/TobriskPaths.h"
#include "activity/XcodeActivity.h"
#include "monitors/GitMonitor.h"
#include "settings/OnboardingModel.h"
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
using Step = OnboardingModel::Step;
using Result = OnboardingModel::Result;
using Kind = HookInstaller::Status::Kind;

class NoLoginItems final : public LoginItems {
 public:
  bool enabled() const override { return false; }
  void registerApp() override {}
  void unregisterApp() override {}
};

class NoFolderPicker final : public FolderPicker {
 public:
  std::optional<fs::path> pickFolder(const std::string&) override { return std::nullopt; }
};

// A user of their own with a real settings model: connecting runs the real installers on the
// temporary home folder, with a relay and a tool carried in a temporary app folder.
class OnboardingModelTest : public ::testing::Test {
 protected:
  OnboardingModelTest()
      : homeEnv_("HOME", home().string()),
        supportEnv_("TOBRISK_HOME", (dir_.path() / "support").string()),
        configEnv_("XDG_CONFIG_HOME", (dir_.path() / "config").string()),
        zdotdirEnv_("ZDOTDIR", std::nullopt),
        prefs_(dir_.path() / "settings.json"),
        services_(loop_),
        monitor_(loop_),
        git_(loop_),
        updates_(prefs_, loop_, workspace_) {
    fs::create_directories(home());
    test::writeFile(app() / "tobrisk-hook", "#!/bin/sh\nexit 0\n", 0755);
    test::writeFile(app() / "tobrisk-cli", "#!/bin/sh\nexit 0\n", 0755);
    settings_ = std::make_unique<SettingsModel>(
        prefs_, monitor_, services_, git_, updates_,
        SettingsModel::Platform{loop_, center_, login_, picker_, app()});
  }

  fs::path home() const { return dir_.path() / "home"; }
  fs::path app() const { return dir_.path() / "app"; }
  fs::path tools() const { return dir_.path() / "tools"; }
  fs::path relay() const { return TobriskPaths::installedHookBinary(); }

  void makeAgents(std::initializer_list<const char*> folders) {
    for (const char* folder : folders) fs::create_directories(home() / folder);
  }
  // A gh in the tools folder that exits with `status` when asked "auth status".
  void makeGh(int status) {
    test::writeFile(tools() / "gh",
                    "#!/bin/sh\n[ \"$1 $2\" = \"auth status\" ] || exit 9\nexit " +
                        std::to_string(status) + "\n",
                    0755);
  }

  OnboardingModel& make(std::function<bool(std::string_view)> hasApplication = nullptr) {
    model_ = std::make_unique<OnboardingModel>(
        *settings_, OnboardingModel::Platform{loop_, {tools()}, std::move(hasApplication)});
    return *model_;
  }

  bool checked(OnboardingModel& model) {
    model.checkGitHub();
    EXPECT_TRUE(loop_.runUntil([&] { return model.githubReady().has_value(); }));
    return model.githubReady().value_or(false);
  }

  ScopedTempDir dir_;
  ScopedEnv homeEnv_, supportEnv_, configEnv_, zdotdirEnv_;
  test::ManualMainLoop loop_;
  NotificationCenter center_;
  NoLoginItems login_;
  NoFolderPicker picker_;
  test::FakeWorkspace workspace_;
  Preferences prefs_;
  ServiceMonitor services_;
  SessionMonitor monitor_;
  GitMonitor git_;
  UpdateModel updates_;
  std::unique_ptr<SettingsModel> settings_;
  std::unique_ptr<OnboardingModel> model_;
};

TEST_F(OnboardingModelTest, StartsWithEveryDetectedAgentSelectedOnTheSummaryPage) {
  makeAgents({".kimi-code", ".claude", ".config/devin"});
  OnboardingModel& model = make();
  const std::vector<Source> expected = {Source::claude, Source::devin, Source::kimi};
  EXPECT_EQ(model.detected(), expected);
  EXPECT_EQ(model.selected(), std::set<Source>(expected.begin(), expected.end()));
  EXPECT_EQ(model.githubReady(), std::nullopt);
  EXPECT_TRUE(model.github());
  EXPECT_FALSE(model.shell());
  EXPECT_TRUE(model.folders());
  EXPECT_EQ(model.step(), Step::summary);
  EXPECT_TRUE(model.results().empty());
  EXPECT_EQ(model.contentHeight(), 178);
  model.setStep(Step::choose);
  EXPECT_EQ(model.contentHeight(), 318);

  fs::remove_all(home());
  fs::create_directories(home());
  OnboardingModel& none = make();
  EXPECT_TRUE(none.detected().empty());
  EXPECT_TRUE(none.selected().empty());
  EXPECT_EQ(none.contentHeight(), 150);
}

TEST_F(OnboardingModelTest, XcodeIsFoundByItsFolderOrElseByTheApplicationRegistry) {
  struct Case {
    const char* name;
    bool folder;
    bool application;
    bool available;
    int asked;
  };
  const Case cases[] = {
      {"DerivedData exists", true, false, true, 0},
      {"only the application", false, true, true, 1},
      {"neither", false, false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home() / "Library");
    if (c.folder) fs::create_directories(XcodeLogs::derivedData());
    int asked = 0;
    OnboardingModel& model = make([&](std::string_view bundleID) {
      ++asked;
      EXPECT_EQ(bundleID, "com.apple.dt.Xcode");
      return c.application;
    });
    EXPECT_EQ(model.xcodeAvailable(), c.available);
    EXPECT_EQ(model.xcode(), c.available);
    EXPECT_EQ(asked, c.asked);
  }
  // Without a registry (as on Linux) only the folder counts.
  fs::remove_all(home() / "Library");
  EXPECT_FALSE(make().xcodeAvailable());
}

TEST_F(OnboardingModelTest, TheGitHubCheckIsReadyOnlyForASignedInGh) {
  struct Case {
    const char* name;
    std::optional<int> status;  // nothing: no gh at all
    bool ready;
  };
  const Case cases[] = {
      {"signed in", 0, true},
      {"not signed in", 1, false},
      {"no gh", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tools());
    if (c.status) makeGh(*c.status);
    OnboardingModel& model = make();
    EXPECT_EQ(checked(model), c.ready);
  }
  // A later check overwrites the answer.
  OnboardingModel& model = make();
  EXPECT_FALSE(checked(model));
  makeGh(0);
  model.checkGitHub();
  EXPECT_TRUE(loop_.runUntil([&] { return model.githubReady() == true; }));
}

TEST_F(OnboardingModelTest, ApplyConnectsTheAgentsThenTheShellThenTheFolders) {
  makeAgents({".claude", ".codex", ".grok", ".qwen"});
  fs::create_directories(home() / "Documents");
  OnboardingModel& model = make();
  model.setSelected({Source::grok, Source::claude, Source::codex});
  model.setShell(true);
  std::vector<OnboardingModel::Field> seen;
  Cancellable observing =
      model.observe([&](OnboardingModel::Field field) { seen.push_back(field); });
  model.apply();

  const std::vector<Result> expected = {
      {"Claude Code", SettingsModel::connectedMessage(Source::claude)},
      {"Codex", SettingsModel::connectedMessage(Source::codex)},
      {"Grok Build", SettingsModel::connectedMessage(Source::grok)},
      {"Terminal commands",
       "Added to ~/.zshrc. New terminal windows will report commands that run longer than " +
           std::to_string(prefs_.shellMinSeconds()) + " s."},
      {"Folders", "Tobrisk checks that it can read Documents, Desktop and Downloads."},
  };
  EXPECT_EQ(model.results(), expected);
  EXPECT_EQ(model.step(), Step::done);
  EXPECT_EQ(model.contentHeight(), 318);
  EXPECT_EQ(seen, (std::vector<OnboardingModel::Field>{OnboardingModel::Field::results,
                                                       OnboardingModel::Field::step}));

  // The installers really ran, and only for the chosen agents.
  for (Source agent : {Source::claude, Source::codex, Source::grok})
    EXPECT_EQ(HookInstaller::status(HookTarget::target(agent), relay()).kind, Kind::installed)
        << displayName(agent);
  EXPECT_EQ(HookInstaller::status(HookTarget::target(Source::qwen), relay()).kind,
            Kind::notInstalled);
  EXPECT_TRUE(ShellIntegration::isInstalled(ShellIntegration::zshrcURL()));
  EXPECT_TRUE(prefs_.shellWatch());
  EXPECT_EQ(settings_->status(Source::claude).kind, Kind::installed);
  // The folder answer arrives later, in the settings model.
  EXPECT_FALSE(settings_->folderAccess().has_value());
  ASSERT_TRUE(loop_.runUntil([&] { return settings_->folderAccess().has_value(); }));
  EXPECT_EQ(*settings_->folderAccess(), (std::map<std::string, bool>{{"Documents", true}}));
}

TEST_F(OnboardingModelTest, TheLastPageGrowsWithItsLinesUpToTheCap) {
  makeAgents({".claude", ".codex", ".grok", ".commandcode", ".config/devin", ".qwen"});
  const std::vector<Source> agents = {Source::claude,      Source::codex, Source::grok,
                                      Source::commandcode, Source::devin, Source::qwen};
  const double heights[] = {150, 150, 196, 242, 288, 318, 318};
  for (std::size_t n = 0; n <= agents.size(); ++n) {
    SCOPED_TRACE(n);
    OnboardingModel& model = make();
    model.setSelected(std::set<Source>(agents.begin(), agents.begin() + static_cast<long>(n)));
    model.setFolders(false);
    model.apply();
    EXPECT_EQ(model.results().size(), n);
    EXPECT_EQ(model.contentHeight(), heights[n]);
  }
}

TEST_F(OnboardingModelTest, ApplyNeverTurnsASettingOffAndSkipsWhatIsNotReady) {
  makeAgents({".claude"});
  fs::create_directories(XcodeLogs::derivedData());
  makeGh(0);
  // Settings the user already had stay as they were.
  prefs_.setGitEnabled(false);
  prefs_.setXcodeWatch(true);
  prefs_.setShellWatch(true);
  OnboardingModel& model = make();
  model.setSelected({});
  model.setXcode(false);
  model.setFolders(false);
  // gh answers only on the loop, which has not run: the check is still out.
  model.checkGitHub();
  model.apply();
  EXPECT_TRUE(model.results().empty());
  EXPECT_EQ(model.step(), Step::done);
  EXPECT_EQ(model.contentHeight(), 150);
  EXPECT_FALSE(prefs_.gitEnabled());
  EXPECT_FALSE(prefs_.prWatch());
  EXPECT_FALSE(prefs_.deployWatch());
  EXPECT_TRUE(prefs_.xcodeWatch());
  EXPECT_TRUE(prefs_.shellWatch());
  EXPECT_FALSE(fs::exists(home() / ".claude" / "settings.json"));
  ASSERT_TRUE(loop_.runUntil([&] { return model.githubReady().has_value(); }));

  // GitHub switched off: nothing is written even though gh is ready.
  OnboardingModel& off = make();
  ASSERT_TRUE(checked(off));
  off.setGithub(false);
  off.setFolders(false);
  off.setSelected({});
  off.apply();
  EXPECT_FALSE(prefs_.gitEnabled());

  // Ready and chosen: git, pull requests and deployments; Xcode when it is there and chosen.
  prefs_.setXcodeWatch(false);
  OnboardingModel& on = make();
  ASSERT_TRUE(checked(on));
  on.setFolders(false);
  on.setSelected({});
  on.apply();
  EXPECT_TRUE(prefs_.gitEnabled());
  EXPECT_TRUE(prefs_.prWatch());
  EXPECT_TRUE(prefs_.deployWatch());
  EXPECT_TRUE(prefs_.xcodeWatch());
  EXPECT_TRUE(on.results().empty());
}

TEST_F(OnboardingModelTest, AFailedConnectionShowsItsSentenceAndTheNextAgentStillConnects) {
  makeAgents({".claude", ".codex"});
  const fs::path broken = HookTarget::target(Source::claude).fileURL;
  test::writeFile(broken, "{not json");
  // An earlier outcome must not be taken for this agent's.
  settings_->setMessage("left over");
  OnboardingModel& model = make();
  model.setFolders(false);
  model.apply();
  ASSERT_EQ(model.results().size(), 2u);
  EXPECT_EQ(model.results()[0].title, "Claude Code");
  EXPECT_TRUE(model.results()[0].detail.starts_with("Couldn't update " + broken.string() + ": "))
      << model.results()[0].detail;
  EXPECT_EQ(test::readFile(broken), "{not json");
  EXPECT_EQ(model.results()[1].detail, SettingsModel::connectedMessage(Source::codex));
}

// The guide as the app shows it: the delegate hands a fresh model to the island, which follows
// its pages and lets it go when the guide ends.
class OnboardingGuideTest : public ::testing::Test {
 protected:
  OnboardingGuideTest()
      : home_("HOME", (dir_.path() / "home").string()),
        support_("TOBRISK_HOME", (dir_.path() / "support").string()),
        config_("XDG_CONFIG_HOME", (dir_.path() / "config").string()),
        zdotdir_("ZDOTDIR", std::nullopt) {
    fs::create_directories(dir_.path() / "home" / ".claude");
    test::writeFile(dir_.path() / "app" / "tobrisk-hook", "#!/bin/sh\n", 0755);
    test::writeFile(dir_.path() / "app" / "tobrisk-cli", "#!/bin/sh\n", 0755);
    prefs_ = std::make_unique<Preferences>(Preferences::defaultFile());
    delegate_ = std::make_unique<AppDelegate>(loop_, *prefs_, center_,
                                              LaunchOptions{{}, dir_.path() / "app"});
    delegate_->applicationDidFinishLaunching();
  }
  ~OnboardingGuideTest() override { delegate_->applicationWillTerminate(); }

  ScopedTempDir dir_;
  ScopedEnv home_, support_, config_, zdotdir_;
  test::ManualMainLoop loop_;
  NotificationCenter center_;
  std::unique_ptr<Preferences> prefs_;
  std::unique_ptr<AppDelegate> delegate_;
};

TEST_F(OnboardingGuideTest, TheIslandShowsTheGuideFollowsItsPagesAndReleasesIt) {
  IslandModel& island = *delegate_->model();
  ASSERT_TRUE(island.guide().has_value());
  std::shared_ptr<OnboardingModel> guide = island.guide()->model;
  ASSERT_NE(guide, nullptr);
  EXPECT_EQ(&guide->settings(), &delegate_->settings());
  EXPECT_EQ(guide->detected(), std::vector<Source>{Source::claude});
  const double notch = island.metrics().notchHeight;
  EXPECT_EQ(island.bodyRect(), (Rect{90, 0, 460, notch + 178}));

  int told = 0;
  Cancellable observing = island.observe([&] { ++told; });
  const int updates = delegate_->controller()->updates();
  guide->setStep(Step::choose);
  EXPECT_EQ(island.bodyRect(), (Rect{90, 0, 460, notch + 318}));
  EXPECT_EQ(told, 1);
  EXPECT_EQ(delegate_->controller()->updates(), updates + 1);
  guide->setFolders(false);
  EXPECT_EQ(told, 1);

  guide->apply();
  EXPECT_EQ(island.bodyRect(), (Rect{90, 0, 460, notch + 150}));
  EXPECT_EQ(delegate_->settings().status(Source::claude).kind, Kind::installed);

  std::weak_ptr<OnboardingModel> released = guide;
  guide.reset();
  island.endGuide();
  EXPECT_FALSE(island.guide().has_value());
  EXPECT_TRUE(released.expired());

  // The settings window's "Set up" brings a fresh guide back.
  ASSERT_TRUE(delegate_->settings().onSetup());
  delegate_->settings().onSetup()();
  ASSERT_TRUE(island.guide().has_value());
  ASSERT_NE(island.guide()->model, nullptr);
  EXPECT_EQ(island.guide()->model->step(), Step::summary);
}

}  // namespace
}  // namespace tobrisk
