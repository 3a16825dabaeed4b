#include "app/AppDelegate.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "session/AlertValidator.h"
#include "installers/HookInstaller.h"
#include "installers/HookTarget.h"
#include "activity/ProjectRoot.h"
#include "installers/ShellIntegration.h"
#include "installers/StatusLineInstaller.h"
#include "session/TobriskPaths.h"
#include "app/CarriedPrograms.h"
#include "app/FolderAccess.h"
#include "app/L10n.h"
#include "settings/OnboardingModel.h"
#include "platform/DisplaySystem.h"
#include "platform/Screens.h"
#include "platform/SingleInstance.h"
#include "platform/Speech.h"
#include "island/views/IslandRootView.h"
#include "settings/views/SettingsView.h"
#include "settings/views/SettingsWindow.h"

namespace tobrisk {

namespace {

// Repositories remembered from agent sessions and git activity, newest first.
constexpr std::size_t maxAutoRepos = 12;

// The settings whose change re-applies the panel, the menu-bar item and the monitors.
constexpr PreferenceKey observedKeys[] = {
    // clang-format off
    PreferenceKey::paused, PreferenceKey::language, PreferenceKey::notchMode,
    PreferenceKey::displayTarget, PreferenceKey::showMenuBarIcon, PreferenceKey::showIdleNotch,
    PreferenceKey::hideInFullScreen, PreferenceKey::doneLinger, PreferenceKey::claudeEnabled,
    PreferenceKey::codexEnabled, PreferenceKey::grokEnabled, PreferenceKey::commandcodeEnabled,
    PreferenceKey::devinEnabled, PreferenceKey::qwenEnabled, PreferenceKey::copilotEnabled,
    PreferenceKey::piEnabled, PreferenceKey::kimiEnabled, PreferenceKey::buildEnabled,
    PreferenceKey::serviceEnabled, PreferenceKey::gitEnabled, PreferenceKey::usageAlerts,
    PreferenceKey::clipboardContext, PreferenceKey::externalPush, PreferenceKey::watchedServices,
    PreferenceKey::watchedRepos, PreferenceKey::autoRepos, PreferenceKey::followAgentRepos,
    PreferenceKey::ignoredRepos, PreferenceKey::autoDownloadUpdates, PreferenceKey::prWatch,
    PreferenceKey::deployWatch, PreferenceKey::xcodeWatch, PreferenceKey::autoServers,
    PreferenceKey::autoContainers,
    // clang-format on
};

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

std::string joined(const std::vector<std::string>& list) {
  std::string text;
  for (const std::string& item : list) text += item + "\n";
  return text;
}

// Installation and repair at launch are best effort: a failure is dropped and the next step runs;
// the settings window is where installation problems are shown.
template <typename Step>
void bestEffort(Step step) {
  try {
    step();
  } catch (const std::exception&) {
  }
}

bool isLink(std::string_view argument) {
  std::string scheme(argument.substr(0, 8));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme == "tobrisk:";
}

}  // namespace

AppDelegate::AppDelegate(MainLoop& loop, Preferences& prefs, NotificationCenter& center,
                         LaunchOptions options)
    : loop_(loop),
      center_(center),
      options_(std::move(options)),
      prefs_(prefs),
      focuser_(windows_),
      monitor_(loop),
      services_(loop),
      git_(loop),
      pulls_(loop),
      deploys_(loop),
      xcode_(loop),
      changes_(loop),
      usage_(loop),
      clipboard_(loop),
      alerts_(loop, workspace_) {
  L10n::useSettings(&prefs_);
}

AppDelegate::~AppDelegate() {
  // The actions go before the panel that holds the root view.
  if (rootView_) rootView_->setActions(nullptr);
  L10n::useSettings(nullptr);
}

ApprovalCenter& AppDelegate::approvals() {
  if (!approvals_) approvals_ = std::make_unique<ApprovalCenter>(loop_, prefs_);
  return *approvals_;
}

Sounds& AppDelegate::sounds() {
  if (!sounds_) sounds_ = std::make_unique<Sounds>(Sounds::standardDirectories(), player_);
  return *sounds_;
}

UpdateModel& AppDelegate::updates() {
  if (!updates_) updates_ = std::make_unique<UpdateModel>(prefs_, loop_, workspace_);
  return *updates_;
}

SettingsModel& AppDelegate::settings() {
  if (settings_) return *settings_;
  loginItems_ = std::make_unique<AutostartLoginItems>(AutostartLoginItems::currentExecutable());
  settings_ = std::make_unique<SettingsModel>(
      prefs_, monitor_, services_, git_, updates(),
      SettingsModel::Platform{loop_, center_, *loginItems_, folderPicker_, options_.appFolder});
  settings_->setOnSetup(weakly([this] { showOnboarding(); }));
  return *settings_;
}

QScreen* AppDelegate::chooseScreen() const {
  if (QScreen* screen = DisplayCatalog::target(prefs_.displayTarget())) return screen;
  QList<QScreen*> screens = QGuiApplication::screens();
  return screens.isEmpty() ? nullptr : screens.first();
}

void AppDelegate::refreshIsland() {
  if (model_) model_->refresh(loop_.now());
  // The open settings follow the monitors' polls and the update model too.
  if (settingsWindow_ && settingsWindow_->isVisible()) settingsWindow_->view().refresh();
}

void AppDelegate::keepSessionTick() {
  const double interval = monitor_.hasActiveSessions() ? activeTick : quietTick;
  if (sessionTick_.pending() && interval == sessionTickInterval_) return;
  sessionTickInterval_ = interval;
  sessionTick_ =
      loop_.every(interval, interval * 0.2, weakly([this] { monitor_.reload(loop_.now()); }));
}

void AppDelegate::applicationDidFinishLaunching() {
  // Qt's text fields bring their own editing shortcuts, so there is no application menu to
  // install. The island's pixel font is registered here, and the island is measured for the chosen
  // screen before its model is built.
  pixelType_.registerFonts(options_.appFolder);
  QScreen* screen = chooseScreen();
  approvals();
  updates();

  const bool dropDown = prefs_.notchMode() == NotchMode::dropDown;
  model_ = std::make_unique<IslandModel>(
      loop_, monitor_, services_, git_, pulls_, deploys_, xcode_, *approvals_, *updates_, prefs_,
      screen ? IslandMetrics::make(notchScreen(*screen), dropDown) : IslandMetrics{}, changes_,
      usage_, clipboard_, alerts_);
  controller_ = std::make_unique<IslandController>(*model_, loop_, prefs_, monitor_);
  // The panel hosts the island's root view, which hears of each layout before the panel does.
  auto root = std::make_unique<IslandRootView>(*model_, prefs_, loop_);
  rootView_ = root.get();
  controller_->setContent(std::move(root));
  actions_ = std::make_unique<IslandActions>(
      *model_, loop_,
      IslandActions::Services{monitor_, services_, *approvals_, *updates_, prefs_, usage_,
                              clipboard_, alerts_, workspace_},
      IslandActions::Desktop{
          [this](const SessionRecord& record) { return focuser_.focus(record); }, {},
          [](const std::string& message, const std::string& informative,
             const std::string& accept, const std::string& cancel) {
            return LocalServiceCommandSystem().confirm(message, informative, accept, cancel);
          }});
  // The island's decision buttons, panes and menu act through the actions.
  rootView_->setActions(actions_.get());
  model_->announcer().playSound = weakly([this](std::string_view name) { sounds().play(name); });
  model_->announcer().setSpeech(makeSystemSpeech(loop_));
  model_->onOpenSettings = weakly([this] { showSettings(std::nullopt); });
  model_->onLayoutChange = weakly([this] {
    rootView_->modelChanged();
    controller_->update();
  });

  monitor_.onChange = weakly([this] {
    followAgentRepos();
    refreshIsland();
    keepSessionTick();
  });
  auto refresh = [this] { return weakly([this] { refreshIsland(); }); };
  services_.onChange = refresh();
  git_.onChange = refresh();
  pulls_.onChange = refresh();
  deploys_.onChange = refresh();
  xcode_.onChange = refresh();
  changes_.onChange = refresh();
  usage_.onChange = refresh();
  clipboard_.onChange = refresh();
  alerts_.onChange = refresh();
  alerts_.isEnabled = [life = std::weak_ptr<int>(life_), this] {
    return life.lock() != nullptr && prefs_.externalPush();
  };

  // The panel goes up first: the window manager maps it while the rest of the launch runs.
  controller_->reposition(true);
  controller_->update();
  alerts_.start();
  // Links arrive as launch arguments here and, from later starts, over the instance channel.
  for (const std::string& argument : options_.arguments)
    if (isLink(argument)) handleURLEvent(argument);

  // The island's requests to show a change set open the diff windows here.
  model_->onOpenDiff = weakly([this](const ChangeSet& set, std::optional<std::string> file,
                                     std::string title) { diffWindows_.show(set, file, title); });
#ifdef TOBRISK_RESTART_WHEN_READY
  // Builds for scripts/test-update only: a ready update is answered with restart at once, in place
  // of the user's press in the island.
  updates_->onChange = weakly([this] {
    refreshIsland();
    if (updates_->phase() == UpdateModel::Phase::ready && !updates_->isPreview())
      loop_.post(weakly([this] { updates_->restart(); }));
  });
#else
  updates_->onChange = refresh();
#endif
  updates_->onNotice = weakly([this](std::string notice) { model_->show(std::move(notice)); });
  updates_->onRelaunch = weakly([this] {
    if (options_.relaunch) options_.relaunch();
  });
  updates_->onReveal = weakly([this] {
    refreshIsland();
    model_->revealUpdate();
  });
  approvals_->onChange = weakly([this] {
    if (model_->onLayoutChange) model_->onLayoutChange();
  });
  approvals_->start();

  configureWatchers();
  folderAccessObservation_ = center_.observe(FolderAccess::folderAccessChanged, weakly([this] {
                                               repoDiscovery_.reset();
                                               configureWatchers();
                                             }));

  menuBar_ = std::make_unique<MenuBarController>(weakly([this] { showSettings(std::nullopt); }),
                                                 weakly([this] { updates().checkNow(); }));
  menuBar_->setVisible(prefs_.showMenuBarIcon());

  observePreferences();
  monitor_.start();
  updates_->start();
  controller_->update();
  // The relay's and the hooks' upkeep reads and compares megabytes: after the first window.
  loop_.post(weakly([this] { installAndRepair(); }));
  if (options_.motionSetting)
    motionSettingStart_ =
        loop_.after(motionSettingDelay, weakly([this] { followMotionSetting(); }));

  const std::vector<std::string>& arguments = options_.arguments;
  if (std::find(arguments.begin(), arguments.end(), "--settings") != arguments.end()) {
    prefs_.setOnboarded(true);
    showSettings(std::nullopt);
  } else if (!prefs_.onboarded()) {
    prefs_.setOnboarded(true);
    showOnboarding();
  }
}

void AppDelegate::installAndRepair() {
  bestEffort([&] { HookBinary::installIfNeeded(options_.appFolder); });

  bestEffort([] {
    HookTarget claude = HookTarget::claude();
    if (StatusLineInstaller::status(claude).kind == StatusLineInstaller::Status::Kind::on)
      StatusLineInstaller::uninstall(claude, StatusLineInstaller::originalFile());
  });

  // Launch only repairs: an agent that is not connected is never connected here.
  const std::filesystem::path hookPath = TobriskPaths::installedHookBinary();
  for (Source agent : allAgents) {
    if (!prefs_.isEnabled(agent)) continue;
    bestEffort([&] {
      HookTarget target = HookTarget::target(agent);
      if (HookInstaller::status(target, hookPath).kind == HookInstaller::Status::Kind::stale)
        HookInstaller::install(target, hookPath);
    });
  }

  if (prefs_.shellWatch()) {
    bestEffort([&] { CLIBinary::install(options_.appFolder); });
    bestEffort([&] {
      ShellIntegration::install(TobriskPaths::installedCLIBinary().string(),
                                prefs_.shellMinSeconds(), ShellIntegration::zshrcURL(),
                                ShellIntegration::scriptURL());
    });
  }
}

void AppDelegate::followMotionSetting() {
  motionSetting_ = options_.motionSetting();
  if (motionSetting_) motionSetting_->follow(weakly([this](bool on) { setReduceMotion(on); }));
}

void AppDelegate::setReduceMotion(bool on) {
  reduceMotion_ = on;
  if (rootView_) rootView_->setReduceMotion(on);
  if (settingsWindow_) settingsWindow_->view().setReduceMotion(on);
}

void AppDelegate::applicationWillTerminate() {
  // Every socket the app bound goes with it; the instance channel's goes in main.
  alerts_.stop();
  if (approvals_) approvals_->stop();
  monitor_.stop();
}

bool AppDelegate::applicationShouldHandleReopen() {
  showSettings(std::nullopt);
  return false;
}

void AppDelegate::handleURLEvent(std::string_view link) {
  if (!alerts_.isEnabled()) return;
  try {
    AlertRequest request = AlertValidator::makeFromLink(link, TobriskPaths::home().string());
    alerts_.post(request, loop_.now());
  } catch (const std::exception&) {
  }
}

void AppDelegate::handleInstanceMessage(std::string_view message) {
  if (message == SingleInstance::reopenMessage) {
    applicationShouldHandleReopen();
  } else if (message.starts_with(SingleInstance::linkPrefix)) {
    handleURLEvent(message.substr(SingleInstance::linkPrefix.size()));
  }
}

void AppDelegate::showSettings(std::optional<SettingsSection> section) {
  ++settingsRequests_;
  SettingsModel& shared = settings();
  if (!settingsWindow_) {
    shared.setOnSetup(weakly([this] { showOnboarding(); }));
    SettingsEnvironment environment = SettingsEnvironment::standard();
    // The delegate owns the window, so these never outlive it.
    environment.availableSounds = [this] { return sounds().available(); };
    environment.playSound = [this](const std::string& name) { sounds().play(name); };
    environment.reveal = [this](const std::filesystem::path& folder) { workspace_.reveal(folder); };
    environment.openLink = [this](const std::string& link) { workspace_.openLink(link); };
    environment.arguments = options_.arguments;
    settingsWindow_ = std::make_unique<SettingsWindow>(shared, std::move(environment),
                                                       SettingsWindow::defaultFrameFile());
    settingsWindow_->view().setReduceMotion(reduceMotion_);
  }
  shared.refreshStatus();
  if (section) shared.setRequestedSection(section);
  settingsWindow_->bringForward();
}

void AppDelegate::showOnboarding() {
  if (!model_) return;
  SettingsModel& shared = settings();
  shared.setOnSetup(weakly([this] { showOnboarding(); }));
  model_->showGuide(std::make_shared<OnboardingModel>(shared, loop_));
  if (model_->onLayoutChange) model_->onLayoutChange();
}

void AppDelegate::observePreferences() {
  if (!preferencesObservation_.pending()) {
    preferencesObservation_ = prefs_.observe([this](PreferenceKey key) {
      if (!observationArmed_) return;
      if (std::find(std::begin(observedKeys), std::end(observedKeys), key) ==
          std::end(observedKeys))
        return;
      // Settings changed together cost one re-application.
      observationArmed_ = false;
      loop_.post(weakly([this] { reapplyPreferences(); }));
    });
  }
  observationArmed_ = true;
}

void AppDelegate::reapplyPreferences() {
  if (controller_) controller_->reposition(true);
  if (menuBar_) menuBar_->setVisible(prefs_.showMenuBarIcon());
  configureWatchers();
  if (updates_ && updates_->hasUpdater())
    updates_->setAutomaticallyDownloads(prefs_.autoDownloadUpdates());
  refreshIsland();
  observePreferences();
}

void AppDelegate::configureWatchers() {
  if (prefs_.gitEnabled() && prefs_.followAgentRepos()) {
    if (!repoDiscovery_)
      repoDiscovery_ = RepoDiscovery::make(loop_, TobriskPaths::home(),
                                           weakly([this](std::string root) { gitActivity(root); }));
  } else {
    repoDiscovery_.reset();
  }

  auto flag = [](bool value) { return value ? "true" : "false"; };
  std::vector<std::string> repos = prefs_.effectiveRepos();
  std::string signature;
  for (const std::string& part :
       {std::string(flag(prefs_.serviceEnabled())), joined(prefs_.watchedServices()),
        std::string(flag(prefs_.gitEnabled())), joined(repos), std::string(flag(prefs_.prWatch())),
        std::string(flag(prefs_.deployWatch())), std::string(flag(prefs_.xcodeWatch())),
        std::string(rawValue(prefs_.autoServers())), std::string(flag(prefs_.autoContainers())),
        std::string(flag(prefs_.usageAlerts())), std::string(flag(prefs_.clipboardContext())),
        std::string(flag(prefs_.externalPush())), std::string(flag(prefs_.codexEnabled())),
        std::string(flag(prefs_.claudeEnabled())), std::string(flag(prefs_.grokEnabled())),
        std::string(flag(prefs_.buildEnabled()))})
    signature += part + "|";
  if (signature == watchedSignature_) return;
  watchedSignature_ = signature;

  services_.configure(prefs_.serviceEnabled(), prefs_.watchedServices(), prefs_.autoServers(),
                      prefs_.autoContainers());
  git_.configure(prefs_.gitEnabled(), repos);
  pulls_.configure(prefs_.gitEnabled() && prefs_.prWatch());
  deploys_.configure(prefs_.gitEnabled() && prefs_.deployWatch(), repos);
  xcode_.configure(prefs_.buildEnabled() && prefs_.xcodeWatch());
  clipboard_.configure(prefs_.clipboardContext(), pasteboard_);
  if (!prefs_.externalPush()) alerts_.clear();
  bool anyUsage = prefs_.codexEnabled() || prefs_.claudeEnabled() || prefs_.grokEnabled();
  usage_.configure(prefs_.usageAlerts() && anyUsage, prefs_.codexEnabled(), prefs_.claudeEnabled(),
                   prefs_.grokEnabled());
}

void AppDelegate::remember(const std::string& path, std::vector<std::string>& list) const {
  if (contains(prefs_.watchedRepos(), path) || contains(prefs_.ignoredRepos(), path)) return;
  std::erase(list, path);
  list.insert(list.begin(), path);
}

void AppDelegate::followAgentRepos() {
  if (!prefs_.followAgentRepos()) return;
  std::vector<std::string> repos = prefs_.autoRepos();
  const std::string home = TobriskPaths::home().string();
  for (const SessionRecord& record : monitor_.records()) {
    if (record.state == SessionState::ended) continue;
    if (std::optional<std::string> root = ProjectRoot::gitRoot(record.cwd, home))
      remember(*root, repos);
  }
  if (repos.size() > maxAutoRepos) repos.resize(maxAutoRepos);
  if (repos != prefs_.autoRepos()) prefs_.setAutoRepos(std::move(repos));
}

void AppDelegate::gitActivity(const std::string& root) {
  if (!prefs_.followAgentRepos() || !prefs_.gitEnabled()) return;
  if (contains(prefs_.effectiveRepos(), root)) return;
  std::vector<std::string> repos = prefs_.autoRepos();
  remember(root, repos);
  if (repos.size() > maxAutoRepos) repos.resize(maxAutoRepos);
  if (repos != prefs_.autoRepos()) prefs_.setAutoRepos(std::move(repos));
}

}  // namespace tobrisk
