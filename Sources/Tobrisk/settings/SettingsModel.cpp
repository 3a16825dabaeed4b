#include "settings/SettingsModel.h"

#include <unistd.h>

#include <algorithm>
#include <exception>

#include "activity/ServiceSpec.h"
#include "installers/ShellIntegration.h"
#include "session/TobriskPaths.h"
#include "app/CarriedPrograms.h"
#include "app/FolderAccess.h"
#include "app/L10n.h"
#include "app/Preferences.h"
#include "monitors/ServiceMonitor.h"
#include "platform/FolderPicker.h"
#include "platform/LoginItems.h"

namespace tobrisk {

namespace fs = std::filesystem;

namespace {

struct SectionText {
  SettingsSection section;
  std::string_view name;
  std::string_view title;
  std::string_view subtitle;
  std::string_view symbol;
};

constexpr SectionText sectionTexts[] = {
    {SettingsSection::sources, "sources", "Agents", "Which coding agents report to the notch.",
     "point.3.connected.trianglepath.dotted"},
    {SettingsSection::build, "build", "Build & Test",
     "Watch builds and tests you start with tobrisk.", "hammer"},
    {SettingsSection::services, "services", "Services",
     "Dev servers and containers, found by themselves: see what is running, kill a port, get "
     "told when something crashes.",
     "server.rack"},
    {SettingsSection::git, "git", "Git & CI",
     "Branch, uncommitted changes and CI for repositories you pick.", "arrow.triangle.branch"},
    {SettingsSection::notch, "notch", "Notch", "How the notch looks and where it shows up.",
     "rectangle.topthird.inset.filled"},
    {SettingsSection::alerts, "alerts", "Alerts", "What Tobrisk tells you, and when.",
     "bell.badge"},
    {SettingsSection::jumpBack, "jumpBack", "Jump Back", "Where a click takes you.",
     "arrow.uturn.backward.circle"},
    {SettingsSection::general, "general", "General", "Startup, data and everything else.",
     "gearshape"},
};

const SectionText& textOf(SettingsSection section) {
  return sectionTexts[static_cast<std::size_t>(section)];
}

bool contains(const StringList& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

StringList without(StringList list, const std::string& value) {
  list.erase(std::remove(list.begin(), list.end(), value), list.end());
  return list;
}

fs::path hookPath() { return TobriskPaths::installedHookBinary(); }

}  // namespace

std::string_view rawValue(SettingsSection section) { return textOf(section).name; }

std::optional<SettingsSection> settingsSectionFromRawValue(std::string_view text) {
  for (const SectionText& entry : sectionTexts)
    if (entry.name == text) return entry.section;
  return std::nullopt;
}

std::string title(SettingsSection section) { return tr(textOf(section).title); }
std::string subtitle(SettingsSection section) { return tr(textOf(section).subtitle); }
std::string_view sidebarSymbol(SettingsSection section) { return textOf(section).symbol; }

SettingsModel::SettingsModel(Preferences& prefs, SessionMonitor& monitor, ServiceMonitor& services,
                             GitMonitor& git, UpdateModel& updates, Platform platform)
    : prefs_(prefs),
      monitor_(monitor),
      services_(services),
      git_(git),
      updates_(updates),
      platform_(std::move(platform)),
      launchAtLogin_(platform_.loginItems.enabled()) {
  refreshStatus();
}

void SettingsModel::setNewService(std::string value) {
  assign(Field::newService, newService_, std::move(value));
}
void SettingsModel::setServiceError(std::optional<std::string> value) {
  assign(Field::serviceError, serviceError_, std::move(value));
}
void SettingsModel::setCliMessage(std::optional<std::string> value) {
  assign(Field::cliMessage, cliMessage_, std::move(value));
}
void SettingsModel::setShellMessage(std::optional<std::string> value) {
  assign(Field::shellMessage, shellMessage_, std::move(value));
}
void SettingsModel::setRequestedSection(std::optional<SettingsSection> value) {
  assign(Field::requestedSection, requestedSection_, value);
}
void SettingsModel::setFolderAccess(std::optional<std::map<std::string, bool>> value) {
  assign(Field::folderAccess, folderAccess_, std::move(value));
}
void SettingsModel::setOnSetup(std::function<void()> value) {
  onSetup_ = std::move(value);
  observers_.notify(Field::onSetup);
}
void SettingsModel::setMessage(std::optional<std::string> value) {
  assign(Field::message, message_, std::move(value));
}
void SettingsModel::setLaunchAtLoginField(bool value) {
  assign(Field::launchAtLogin, launchAtLogin_, value);
}

HookInstaller::Status SettingsModel::status(Source agent) const {
  auto found = status_.find(agent);
  return found == status_.end() ? HookInstaller::Status::notInstalled() : found->second;
}

Cancellable SettingsModel::observe(std::function<void(Field)> observer) {
  return observers_.add(std::move(observer));
}

fs::path SettingsModel::configurationFile(Source agent) {
  return HookTarget::target(agent).fileURL;
}

std::string SettingsModel::connectedMessage(Source agent) {
  switch (agent) {
    case Source::codex:
      // Codex runs new hooks only once the user trusts them in Codex itself; that is theirs to do.
      return tr("Codex hooks added. Codex will ask you to trust them on its next start.");
    case Source::grok:
      return tr("Grok Build hooks added in ~/.grok/hooks/tobrisk.json. Restart running sessions.");
    case Source::commandcode:
      return tr(
          "Command Code hooks added. Restart cmd to load them. It reports tool use and finished "
          "turns, but not approval prompts.");
    case Source::copilot:
      return tr(
          "Copilot CLI hooks added in ~/.copilot/hooks/tobrisk.json. Restart running sessions.");
    case Source::pi:
      return tr(
          "pi extension written to ~/.pi/agent/extensions/tobrisk.ts. Run /reload in pi or "
          "restart it. pi has no approval prompts, so this reports status only.");
    case Source::kimi:
      return tr(
          "Kimi hooks added to config.toml. It reports tool use, finished turns and approval "
          "prompts; answer approvals in the terminal.");
    default:
      return tr("%@ hooks added. New sessions report to Tobrisk; restart running ones.",
                displayName(agent));
  }
}

void SettingsModel::refreshStatus() {
  const fs::path relay = hookPath();
  for (Source agent : allAgents) {
    status_[agent] = HookInstaller::status(HookTarget::target(agent), relay);
    observers_.notify(Field::status);
  }
}

void SettingsModel::connect(Source agent) {
  const HookTarget target = HookTarget::target(agent);
  try {
    HookBinary::installIfNeeded(platform_.appFolder);
    HookInstaller::install(target, hookPath());
    setMessage(connectedMessage(agent));
  } catch (const std::exception& error) {
    // The relay's failure is reported against the agent's file too: that is what did not change.
    setMessage(tr("Couldn't update %@: %@", target.fileURL.string(), error.what()));
  }
  refreshStatus();
}

void SettingsModel::disconnect(Source agent) {
  const HookTarget target = HookTarget::target(agent);
  try {
    HookInstaller::uninstall(target);
    setMessage(tr("Removed Tobrisk hooks from %@. Your other hooks were left untouched.",
                  displayName(agent)));
  } catch (const std::exception& error) {
    setMessage(tr("Couldn't update %@: %@", target.fileURL.string(), error.what()));
  }
  refreshStatus();
}

void SettingsModel::writeShellIntegration(int seconds) {
  ShellIntegration::install(TobriskPaths::installedCLIBinary().string(), seconds,
                            ShellIntegration::zshrcURL(),
                            TobriskPaths::supportDirectory() / "shell" / "tobrisk.zsh");
}

void SettingsModel::setShellWatch(bool on) {
  const fs::path rc = ShellIntegration::zshrcURL();
  try {
    if (on) {
      CLIBinary::install(platform_.appFolder);
      const int seconds = prefs_.shellMinSeconds();
      writeShellIntegration(seconds);
      setShellMessage(tr(
          "Added to ~/.zshrc. New terminal windows will report commands that run longer than %@ s.",
          seconds));
      prefs_.setShellWatch(true);
    } else {
      ShellIntegration::remove(rc, TobriskPaths::supportDirectory() / "shell" / "tobrisk.zsh");
      setShellMessage(
          tr("Removed from ~/.zshrc. Open terminals keep reporting until they are closed."));
      prefs_.setShellWatch(false);
    }
  } catch (const std::exception& error) {
    setShellMessage(tr("Couldn't update ~/.zshrc: %@", error.what()));
    // The switch shows what the start-up file really holds.
    prefs_.setShellWatch(ShellIntegration::isInstalled(rc));
  }
}

void SettingsModel::setShellMinSeconds(int seconds) {
  prefs_.setShellMinSeconds(seconds);
  if (!prefs_.shellWatch()) return;
  try {
    writeShellIntegration(seconds);
  } catch (const std::exception&) {
  }
}

void SettingsModel::installCLI() {
  try {
    CLIBinary::install(platform_.appFolder);
    setCliMessage(
        tr("Installed. Make sure ~/.local/bin is on your PATH, then try: tobrisk run -- npm test"));
  } catch (const std::exception& error) {
    setCliMessage(tr("Couldn't install the command: %@", error.what()));
  }
}

void SettingsModel::setLaunchAtLogin(bool on) {
  try {
    if (on)
      platform_.loginItems.registerApp();
    else
      platform_.loginItems.unregisterApp();
  } catch (const std::exception& error) {
    setMessage(tr("Launch at login failed: %@", error.what()));
  }
  setLaunchAtLoginField(platform_.loginItems.enabled());
}

void SettingsModel::addService() {
  std::optional<ServiceSpec> spec = ServiceSpec::parse(newService_);
  if (!spec) {
    setServiceError(
        tr("Use a port (3000), a name and port (web:3000), docker:container-name or "
           "compose:project-name."));
    return;
  }
  setServiceError(std::nullopt);
  const std::string entry = spec->text();
  if (!contains(prefs_.watchedServices(), entry)) {
    StringList list = prefs_.watchedServices();
    list.push_back(entry);
    prefs_.setWatchedServices(std::move(list));
  }
  setNewService("");
}

void SettingsModel::watchPort(std::int64_t port) {
  const std::string entry = std::to_string(port);
  if (contains(prefs_.watchedServices(), entry)) return;
  StringList list = prefs_.watchedServices();
  list.push_back(entry);
  prefs_.setWatchedServices(std::move(list));
}

void SettingsModel::killPort(std::int64_t port) {
  platform_.loop.post([life = std::weak_ptr<int>(life_), this, port] {
    if (life.lock()) services_.confirmAndKill(port, nullptr);
  });
}

void SettingsModel::removeService(const std::string& entry) {
  prefs_.setWatchedServices(without(prefs_.watchedServices(), entry));
}

void SettingsModel::requestFolderAccess() {
  FolderAccess::request(
      platform_.loop, platform_.center,
      [life = std::weak_ptr<int>(life_), this](std::map<std::string, bool> found) {
        if (life.lock()) setFolderAccess(std::move(found));
      });
}

void SettingsModel::addRepo() {
  std::optional<fs::path> folder = platform_.folderPicker.pickFolder(tr("Watch"));
  if (!folder || folder->empty()) return;
  addRepo(*folder);
}

void SettingsModel::addRepo(const fs::path& folder) {
  const std::string path = folder.string();
  std::error_code error;
  const fs::file_status found = fs::status(folder, error);
  if (!fs::exists(found)) {
    assign(Field::repoError, repoError_,
           std::optional<std::string>(tr("%@ does not exist, so it was not added.", path)));
    return;
  }
  if (!fs::is_directory(found)) {
    assign(Field::repoError, repoError_,
           std::optional<std::string>(tr("%@ is not a folder, so it was not added.", path)));
    return;
  }
  // git must list the folder and enter it.
  if (::access(folder.c_str(), R_OK | X_OK) != 0) {
    assign(Field::repoError, repoError_,
           std::optional<std::string>(
               tr("Tobrisk can't read %@. Check the folder's permissions; it was not added.",
                  path)));
    return;
  }
  assign(Field::repoError, repoError_, std::optional<std::string>());
  if (contains(prefs_.watchedRepos(), path)) return;
  StringList list = prefs_.watchedRepos();
  list.push_back(path);
  prefs_.setWatchedRepos(std::move(list));
}

void SettingsModel::removeRepo(const std::string& path) {
  prefs_.setWatchedRepos(without(prefs_.watchedRepos(), path));
  if (!contains(prefs_.autoRepos(), path)) return;
  prefs_.setAutoRepos(without(prefs_.autoRepos(), path));
  if (contains(prefs_.ignoredRepos(), path)) return;
  StringList ignored = prefs_.ignoredRepos();
  ignored.push_back(path);
  prefs_.setIgnoredRepos(std::move(ignored));
}

}  // namespace tobrisk
