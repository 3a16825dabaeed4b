#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "installers/HookInstaller.h"
#include "installers/HookTarget.h"
#include "session/SessionRecord.h"
#include "app/NotificationCenter.h"
#include "app/ObserverList.h"
#include "platform/MainLoop.h"

namespace tobrisk {

class Preferences;
class SessionMonitor;
class ServiceMonitor;
class GitMonitor;
class UpdateModel;
class LoginItems;
class FolderPicker;

// The settings window's sections, in the order it lists them. Stored by the case name.
enum class SettingsSection { sources, build, services, git, notch, alerts, jumpBack, general };

inline constexpr std::array<SettingsSection, 8> allSettingsSections = {
    SettingsSection::sources,  SettingsSection::build,  SettingsSection::services,
    SettingsSection::git,      SettingsSection::notch,  SettingsSection::alerts,
    SettingsSection::jumpBack, SettingsSection::general};

std::string_view rawValue(SettingsSection section);
// Exactly the case names; nothing for any other text.
std::optional<SettingsSection> settingsSectionFromRawValue(std::string_view text);
// Translated.
std::string title(SettingsSection section);
std::string subtitle(SettingsSection section);
// The symbol name the sidebar row shows.
std::string_view sidebarSymbol(SettingsSection section);

// The state and actions behind the settings window and the first-run guide: the agents' hook
// status, connecting and disconnecting agents, the zsh integration, the command-line tool, launch
// at login and the watched services and repositories. Actions never throw: an outcome that edits
// files or system state lands in a one-line message; list edits report nothing. Settings change
// only through the store. Main thread only; everything given must outlive the model.
class SettingsModel final {
 public:
  // The observed fields, named to observers after a change.
  enum class Field {
    newService,
    serviceError,
    cliMessage,
    shellMessage,
    requestedSection,
    folderAccess,
    onSetup,
    status,
    message,
    launchAtLogin,
    repoError
  };

  // What the model reaches besides the store and the monitors.
  struct Platform {
    MainLoop& loop;
    NotificationCenter& center;
    LoginItems& loginItems;
    FolderPicker& folderPicker;
    // Where the carried relay and tool are (see CarriedPrograms).
    std::optional<std::filesystem::path> appFolder;
  };

  // Reads the login item's state, then refreshStatus().
  SettingsModel(Preferences& prefs, SessionMonitor& monitor, ServiceMonitor& services,
                GitMonitor& git, UpdateModel& updates, Platform platform);
  SettingsModel(const SettingsModel&) = delete;
  SettingsModel& operator=(const SettingsModel&) = delete;

  Preferences& prefs() { return prefs_; }
  SessionMonitor& monitor() { return monitor_; }
  ServiceMonitor& services() { return services_; }
  GitMonitor& git() { return git_; }
  UpdateModel& updates() { return updates_; }
  MainLoop& loop() { return platform_.loop; }

  const std::string& newService() const { return newService_; }
  const std::optional<std::string>& serviceError() const { return serviceError_; }
  const std::optional<std::string>& cliMessage() const { return cliMessage_; }
  const std::optional<std::string>& shellMessage() const { return shellMessage_; }
  const std::optional<SettingsSection>& requestedSection() const { return requestedSection_; }
  const std::optional<std::map<std::string, bool>>& folderAccess() const { return folderAccess_; }
  const std::function<void()>& onSetup() const { return onSetup_; }
  const std::map<Source, HookInstaller::Status>& status() const { return status_; }
  const std::optional<std::string>& message() const { return message_; }
  bool launchAtLogin() const { return launchAtLogin_; }
  // Why the last folder picked for watching was not added.
  const std::optional<std::string>& repoError() const { return repoError_; }

  // An equal value is stored without telling anyone; onSetup always tells.
  void setNewService(std::string value);
  void setServiceError(std::optional<std::string> value);
  void setCliMessage(std::optional<std::string> value);
  void setShellMessage(std::optional<std::string> value);
  void setRequestedSection(std::optional<SettingsSection> value);
  void setFolderAccess(std::optional<std::map<std::string, bool>> value);
  void setOnSetup(std::function<void()> value);
  void setMessage(std::optional<std::string> value);

  // An agent without an entry counts as not installed.
  HookInstaller::Status status(Source agent) const;

  [[nodiscard]] Cancellable observe(std::function<void(Field)> observer);

  // Re-reads every agent's hook status, in the agents' order; tells observers once per entry.
  void refreshStatus();
  // Installs the relay when needed, then the agent's hooks; message, then refreshStatus().
  void connect(Source agent);
  // Removes the system's hooks (never the relay); message, then refreshStatus().
  void disconnect(Source agent);
  // Installs the tool and the zsh integration, or removes the integration; shellMessage.
  void setShellWatch(bool on);
  // Stores the threshold and, while watching, writes the integration again; no message.
  void setShellMinSeconds(int seconds);
  // cliMessage.
  void installCLI();
  // message only on failure; launchAtLogin then follows the login item.
  void setLaunchAtLogin(bool on);
  // newService as a watched service, or the format hint in serviceError.
  void addService();
  void watchPort(std::int64_t port);
  // Asks the service monitor to confirm and kill; its answer is not used here.
  void killPort(std::int64_t port);
  void removeService(const std::string& entry);
  // Probes the user's folders off the main thread; folderAccess when done.
  void requestFolderAccess();
  // Lets the user pick a folder and watches it; a folder that is gone, is not a folder or cannot
  // be read is not added, and repoError says why.
  void addRepo();
  // The same check for a folder already chosen.
  void addRepo(const std::filesystem::path& folder);
  // Takes a repository off the lists; a discovered one is ignored from then on.
  void removeRepo(const std::string& path);

  // The agent's configuration file (the one shown in messages and rows).
  static std::filesystem::path configurationFile(Source agent);
  // The message after connecting the agent, translated.
  static std::string connectedMessage(Source agent);

 private:
  template <typename T>
  void assign(Field field, T& stored, T value) {
    const bool changed = !(stored == value);
    stored = std::move(value);
    if (changed) observers_.notify(field);
  }
  void setLaunchAtLoginField(bool value);
  void writeShellIntegration(int seconds);

  Preferences& prefs_;
  SessionMonitor& monitor_;
  ServiceMonitor& services_;
  GitMonitor& git_;
  UpdateModel& updates_;
  Platform platform_;

  std::string newService_;
  std::optional<std::string> serviceError_;
  std::optional<std::string> cliMessage_;
  std::optional<std::string> shellMessage_;
  std::optional<SettingsSection> requestedSection_;
  std::optional<std::map<std::string, bool>> folderAccess_;
  std::function<void()> onSetup_;
  std::map<Source, HookInstaller::Status> status_;
  std::optional<std::string> message_;
  bool launchAtLogin_ = false;
  std::optional<std::string> repoError_;

  ObserverList<Field> observers_;
  // Work that finishes later checks this before it touches the model.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace tobrisk
