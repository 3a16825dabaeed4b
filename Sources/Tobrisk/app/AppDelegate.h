#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/AlertCenter.h"
#include "app/ApprovalCenter.h"
#include "monitors/ChangeMonitor.h"
#include "monitors/ClipboardMonitor.h"
#include "monitors/DeploymentMonitor.h"
#include "monitors/GitMonitor.h"
#include "island/IslandActions.h"
#include "island/IslandModel.h"
#include "app/NotificationCenter.h"
#include "app/Preferences.h"
#include "monitors/PullRequestMonitor.h"
#include "monitors/RepoDiscovery.h"
#include "monitors/ServiceMonitor.h"
#include "app/SessionMonitor.h"
#include "settings/SettingsModel.h"
#include "settings/UpdateModel.h"
#include "monitors/UsageMonitor.h"
#include "monitors/XcodeMonitor.h"
#include "platform/Clipboard.h"
#include "platform/FolderPicker.h"
#include "platform/LoginItems.h"
#include "platform/MainLoop.h"
#include "platform/MenuBarController.h"
#include "platform/MotionSetting.h"
#include "platform/Sounds.h"
#include "platform/TerminalFocuser.h"
#include "platform/WindowSystem.h"
#include "platform/Workspace.h"
#include "monitors/DiffWindows.h"
#include "island/views/IslandController.h"
#include "island/views/PixelType.h"

class QScreen;

namespace tobrisk {

class IslandRootView;
class SettingsWindow;

// What the process hands the delegate besides its services.
struct LaunchOptions {
  std::vector<std::string> arguments;  // the launch arguments after the program's name
  // Where the carried relay and tool are; nothing when the executable's folder is unknown.
  std::optional<std::filesystem::path> appFolder;
  // Ends the app so that the newly installed version starts in its place.
  std::function<void()> relaunch = {};
  // Makes the desktop's reduce-motion setting, once the island is up; without it motion is never
  // reduced.
  std::function<std::unique_ptr<MotionSetting>()> motionSetting = {};
};

// The app's root object: it owns every long-lived object, wires them together and runs the launch
// sequence. Creating it starts nothing; applicationDidFinishLaunching() does. Main thread only.
// The loop, the settings store and the notification center must outlive it.
class AppDelegate {
 public:
  AppDelegate(MainLoop& loop, Preferences& prefs, NotificationCenter& center,
              LaunchOptions options);
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;
  ~AppDelegate();

  // The launch sequence, once, after the event loop exists.
  void applicationDidFinishLaunching();
  // On quit: the servers and the announcement socket stop, which removes their socket files.
  void applicationWillTerminate();
  // The user started the app again while it runs: opens the settings. Answers false.
  bool applicationShouldHandleReopen();
  // A tobrisk://alert link handed to the app: shown as an alert when external alerts are on and it
  // is valid, else dropped. Never answered.
  void handleURLEvent(std::string_view link);
  // A request from a later start of the app (see SingleInstance).
  void handleInstanceMessage(std::string_view message);

  void showSettings(std::optional<SettingsSection> section);
  void showOnboarding();

  // Created on first use, with the settings store.
  ApprovalCenter& approvals();
  UpdateModel& updates();
  // Shared by the settings window and the first-run guide.
  SettingsModel& settings();
  // The installed sounds; their folders are listed at the first use.
  Sounds& sounds();
  TerminalFocuser& focuser() { return focuser_; }
  Workspace& workspace() { return workspace_; }

  Preferences& prefs() { return prefs_; }
  SessionMonitor& monitor() { return monitor_; }
  IslandModel* model() { return model_.get(); }
  IslandActions* actions() { return actions_.get(); }
  IslandController* controller() { return controller_.get(); }
  ServiceMonitor& services() { return services_; }
  GitMonitor& git() { return git_; }
  PullRequestMonitor& pulls() { return pulls_; }
  DeploymentMonitor& deploys() { return deploys_; }
  XcodeMonitor& xcode() { return xcode_; }
  ChangeMonitor& changes() { return changes_; }
  UsageMonitor& usage() { return usage_; }
  ClipboardMonitor& clipboard() { return clipboard_; }
  AlertCenter& alerts() { return alerts_; }
  MenuBarController* menuBar() { return menuBar_.get(); }
  const std::string& watchedSignature() const { return watchedSignature_; }
  bool hasRepoDiscovery() const { return repoDiscovery_ != nullptr; }
  // How often the settings window was asked for.
  int settingsRequests() const { return settingsRequests_; }
  // Created at the first request and kept, hidden while closed.
  SettingsWindow* settingsWindow() { return settingsWindow_.get(); }

  // The island panel's tick, which the panel runs once it lands: the session monitor reloads
  // every 5 s while a session is active and every 15 s otherwise, so dead processes, sleep and
  // requests whose session vanished are noticed without any file event.
  static constexpr double activeTick = 5;
  static constexpr double quietTick = 15;
  double sessionTickInterval() const { return sessionTickInterval_; }

  // The desktop's reduce-motion setting is followed this many seconds after launch: the session
  // bus is not asked on the way to the first window.
  static constexpr double motionSettingDelay = 1.0;
  // What the island and the settings window move with.
  bool reduceMotion() const { return reduceMotion_; }
  void setReduceMotion(bool on);

  // Settings observation: after a change of a watched setting, one re-application on the next
  // turn of the loop (panel position, menu-bar item, monitors, island refresh), then re-armed.
  void observePreferences();
  // Brings the repository discovery and the monitors in line with the settings; a monitor is
  // reconfigured only when the settings it reads changed.
  void configureWatchers();
  // Remembers the repositories of the live agent sessions in autoRepos.
  void followAgentRepos();
  // The discovery saw git activity in a repository root.
  void gitActivity(const std::string& root);
  // Moves the path to the front of the list, unless it is watched or ignored.
  void remember(const std::string& path, std::vector<std::string>& list) const;

 private:
  // Wraps work so that it does nothing once the delegate is gone.
  template <typename Work>
  auto weakly(Work work) {
    return [life = std::weak_ptr<int>(life_), work = std::move(work)](auto&&... args) {
      if (life.lock()) work(std::forward<decltype(args)>(args)...);
    };
  }

  QScreen* chooseScreen() const;
  void refreshIsland();
  void reapplyPreferences();
  void installAndRepair();
  // Starts the tick, or restarts it when the sessions' activity changed its interval.
  void keepSessionTick();
  void followMotionSetting();

  MainLoop& loop_;
  NotificationCenter& center_;
  LaunchOptions options_;

  Preferences& prefs_;
  // Platform services: none of them touches the desktop before it is first asked to.
  DesktopWorkspace workspace_;
  X11WindowSystem windows_;
  TerminalFocuser focuser_;
  CanberraPlayer player_;
  QtFontRegistry fonts_;
  PixelType pixelType_{fonts_};
  QtClipboard pasteboard_;
  std::unique_ptr<Sounds> sounds_;
  SessionMonitor monitor_;
  std::unique_ptr<IslandModel> model_;
  ServiceMonitor services_;
  GitMonitor git_;
  PullRequestMonitor pulls_;
  DeploymentMonitor deploys_;
  XcodeMonitor xcode_;
  ChangeMonitor changes_;
  UsageMonitor usage_;
  ClipboardMonitor clipboard_;
  AlertCenter alerts_;
  DiffWindows diffWindows_{loop_};
  std::unique_ptr<UpdateModel> updates_;
  std::unique_ptr<ApprovalCenter> approvals_;
  std::unique_ptr<AutostartLoginItems> loginItems_;
  QtFolderPicker folderPicker_;
  std::unique_ptr<SettingsModel> settings_;
  std::unique_ptr<IslandController> controller_;
  IslandRootView* rootView_ = nullptr;  // owned by the controller's panel
  std::unique_ptr<IslandActions> actions_;
  int settingsRequests_ = 0;
  std::unique_ptr<SettingsWindow> settingsWindow_;
  std::unique_ptr<MenuBarController> menuBar_;
  std::string watchedSignature_;
  std::unique_ptr<RepoDiscovery> repoDiscovery_;

  bool observationArmed_ = false;
  Cancellable preferencesObservation_;
  Cancellable folderAccessObservation_;
  Cancellable sessionTick_;
  double sessionTickInterval_ = 0;
  std::unique_ptr<MotionSetting> motionSetting_;
  Cancellable motionSettingStart_;
  bool reduceMotion_ = false;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace tobrisk
