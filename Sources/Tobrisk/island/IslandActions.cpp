#include "island/IslandActions.h"

#include <string_view>
#include <system_error>

#include "session/ProcessInspector.h"
#include "session/TobriskPaths.h"
#include "app/L10n.h"
#include "island/Labels.h"

namespace tobrisk {

namespace {

namespace fs = std::filesystem;

bool finishedOrFailed(const IslandItem& item) {
  return item.display == DisplayState::done || item.display == DisplayState::failed;
}

bool startsWith(const std::optional<std::string>& text, std::string_view prefix) {
  return text && std::string_view(*text).starts_with(prefix);
}

bool isXcodeItem(const SessionRecord& record) { return startsWith(record.lastEvent, "xcode"); }

// Whether `path` lies below `folder` in the plain text of both.
bool textBelow(std::string_view path, const std::string& folder) {
  return path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/';
}

}  // namespace

IslandActions::IslandActions(IslandModel& model, MainLoop& loop, Services services, Desktop desktop)
    : model_(model), loop_(loop), services_(services), desktop_(std::move(desktop)) {
  if (!desktop_.isAlive) desktop_.isAlive = ProcessInspector::isAlive;
}

void IslandActions::refresh() { model_.refresh(loop_.now()); }

void IslandActions::layoutChanged() {
  if (model_.onLayoutChange) model_.onLayoutChange();
}

void IslandActions::jump(const IslandItem& item) {
  const SessionRecord& record = item.record;
  switch (record.source) {
    case Source::build:
      if (isXcodeItem(record)) {
        openInXcode(record);
        finishAction(item);
        return;
      }
      if (finishedOrFailed(item) && record.logPath) {
        openLog(record);
        finishAction(item);
        return;
      }
      focusTerminal(item);
      return;
    case Source::service:
      // Each confirmation in turn; the kill's comes after this click is handled.
      if (record.container) confirmRestart(*record.container, false);
      if (record.composeProject) confirmRestart(*record.composeProject, true);
      if (record.port) {
        loop_.post([life = std::weak_ptr<int>(life_), this, port = *record.port] {
          if (life.lock()) confirmKill(port);
        });
      }
      return;
    case Source::git:
      if (record.openURL && isWebLink(*record.openURL))
        services_.workspace.openLink(*record.openURL);
      finishAction(item);
      return;
    case Source::update:
      switch (services_.updates.phase()) {
        case UpdateModel::Phase::ready:
          services_.updates.restart();
          break;
        case UpdateModel::Phase::available:
          services_.updates.download();
          break;
        default:
          break;
      }
      return;
    default:
      focusTerminal(item);
      return;
  }
}

void IslandActions::focusTerminal(const IslandItem& item) {
  const SessionRecord& record = item.record;
  if (record.pid && !desktop_.isAlive(*record.pid, record.pidStartTime)) {
    model_.show(tr("Session has ended"));
    services_.monitor.reload(loop_.now());
    return;
  }
  // Linux has no terminal preference to honour: a terminal is raised, never launched.
  const FocusResult result = desktop_.focus ? desktop_.focus(record) : FocusResult::failed;
  switch (result) {
    case FocusResult::tabSelected:
      break;
    case FocusResult::appOnly:
      model_.show(record.host.tmux ? tr("Opened terminal, pane not found")
                                   : tr("Opened app, tab not found"));
      break;
    case FocusResult::failed:
      model_.show(tr("Couldn't find the host app"));
      break;
  }
  finishAction(item);
}

void IslandActions::finishAction(const IslandItem& item) {
  if (finishedOrFailed(item)) {
    model_.acknowledge(Scheduler::ackKey(item.record));
    refresh();
  }
  model_.setPinned(false);
  model_.setHovering(false);
  refresh();
}

void IslandActions::openInXcode(const SessionRecord&) {
  // There is no Xcode on Linux to hand the item to.
  model_.show(tr("Couldn't find the host app"));
}

std::optional<fs::path> IslandActions::ownLog(const std::string& logPath) {
  const fs::path logs = TobriskPaths::logsDirectory();
  if (!textBelow(logPath, logs.string())) return std::nullopt;
  if (logPath.find("..") != std::string::npos) return std::nullopt;
  std::error_code error;
  // A link inside the folder must not lead the island to a file elsewhere.
  const fs::path real = fs::canonical(logPath, error);
  if (error) return std::nullopt;
  const fs::path realLogs = fs::canonical(logs, error);
  if (error || !textBelow(real.string(), realLogs.string())) return std::nullopt;
  if (!fs::is_regular_file(real, error)) return std::nullopt;
  return real;
}

void IslandActions::openLog(const SessionRecord& record) {
  const std::optional<fs::path> log = ownLog(*record.logPath);
  // Files are only ever shown in the file manager, never opened or run.
  if (!log || !services_.workspace.reveal(*log)) model_.show(tr("Log file is gone"));
}

void IslandActions::confirmRestart(const std::string& name, bool project) {
  const std::string informative =
      project ? tr("Tobrisk will restart every container of the %@ Compose project.", name)
              : tr("Tobrisk will run `docker restart %@`.", name);
  if (!desktop_.confirm ||
      !desktop_.confirm(tr("Restart %@?", name), informative, tr("Restart"), tr("Cancel")))
    return;
  model_.show(tr("Restarting %@\u2026", name));
  auto done = [life = std::weak_ptr<int>(life_), this, name](bool restarted) {
    if (!life.lock()) return;
    model_.show(restarted ? tr("%@ restarted", name) : tr("Couldn't restart %@", name));
  };
  if (project) {
    services_.services.restartProject(name, done);
  } else {
    services_.services.restartContainer(name, done);
  }
}

void IslandActions::confirmKill(std::int64_t port) {
  services_.services.confirmAndKill(
      port, [life = std::weak_ptr<int>(life_), this, port](std::optional<bool> stopped) {
        if (!life.lock() || !stopped) return;
        const std::string text = std::to_string(port);
        model_.show(*stopped ? tr("Port %@ is free", text) : tr("Couldn't stop port %@", text));
      });
}

void IslandActions::pickItem(const IslandItem& item) {
  model_.setPick(ManualPick{item.record.key(), item.record.stateSince, loop_.now()});
}

void IslandActions::bubbleTapped(const IslandItem& item) {
  if (Labels::isAlert(item) || Labels::isClipboard(item)) {
    if (Labels::isClipboard(item) && item.record.lastEvent == "secret") return;
    pickItem(item);
    model_.setPinned(true);
  } else if (finishedOrFailed(item) && actionTitle(item)) {
    jump(item);
    return;
  } else {
    pickItem(item);
  }
  refresh();
}

void IslandActions::togglePinned() {
  model_.setPinned(!model_.pinned());
  if (!model_.pinned()) model_.setHovering(false);
  layoutChanged();
}

std::optional<AlertCenter::Entry> IslandActions::alertEntry(const IslandItem& item) const {
  if (item.record.source != Source::git || item.record.tool != "Alert") return std::nullopt;
  const auto& entries = services_.alerts.entries();
  auto found = entries.find(item.record.sessionID);
  if (found == entries.end()) return std::nullopt;
  return found->second;
}

void IslandActions::dismissAlert(const IslandItem& item) {
  services_.alerts.dismiss(item.record.sessionID);
  model_.setPinned(false);
  refresh();
}

void IslandActions::performAlert(const IslandItem& item) {
  services_.alerts.perform(item.record.sessionID);
  model_.setPinned(false);
  refresh();
}

void IslandActions::copyClipboardResult() {
  ClipboardMonitor& clipboard = services_.clipboard;
  const std::optional<std::string> result = clipboard.result();
  Clipboard* board = clipboard.board();
  const bool copied = result && board;
  if (copied) {
    const std::int64_t count = board->setText(*result);
    clipboard.ownCount = count;
    clipboard.seenCount = count;
    clipboard.clear();
  }
  model_.setPinned(false);
  refresh();
  if (copied) model_.show(tr("Copied"));
}

const std::optional<ClipboardMonitor::Card>& IslandActions::clipboardCard() const {
  return services_.clipboard.card();
}

void IslandActions::openDiff(const IslandItem& item, std::optional<std::string> file) {
  const std::optional<ChangeSet> set = model_.changeSet(item);
  if (!set) return;
  if (model_.onOpenDiff) model_.onOpenDiff(*set, std::move(file), item.record.detail.value_or(""));
  acknowledge(item);
}

void IslandActions::dismissClipboard() {
  services_.clipboard.clear();
  model_.setPinned(false);
  refresh();
}

void IslandActions::updateLater() { services_.updates.later(); }
void IslandActions::updateDownload() { services_.updates.download(); }
void IslandActions::updateRestart() { services_.updates.restart(); }

void IslandActions::updateCancel() {
  UpdateModel& updates = services_.updates;
  if (updates.isPreview()) {
    updates.endPreview();
    return;
  }
  updates.cancelDownload();
  updates.later();
}

std::optional<UsageWindow> IslandActions::usageWindow(const IslandItem& item) const {
  if (item.record.source != Source::git || item.record.tool != "Usage") return std::nullopt;
  const auto& windows = services_.usage.windows();
  auto found = windows.find(item.record.sessionID);
  if (found == windows.end()) return std::nullopt;
  return found->second;
}

const ApprovalCenter::Pending* IslandActions::pendingApproval(const IslandItem& item) const {
  return services_.approvals.pendingApproval(item.record.key());
}

void IslandActions::acknowledge(const IslandItem& item) {
  model_.acknowledge(Scheduler::ackKey(item.record));
  refresh();
}

void IslandActions::openWebLink(const IslandItem& item) {
  const std::optional<std::string>& link = item.record.webURL;
  if (link && isWebLink(*link)) services_.workspace.openLink(*link);
}

void IslandActions::answer(const IslandItem& item, ApprovalDecision decision) {
  services_.approvals.resolve(item.record.key(),
                              ApprovalResponse{decision, std::nullopt, std::nullopt});
  if (decision == ApprovalDecision::ask) {
    jump(item);
  } else {
    refresh();
  }
}

void IslandActions::submit(const IslandItem& item, const std::vector<std::string>& answers) {
  model_.submit(item, answers);
}

void IslandActions::togglePause() {
  // The setter writes the settings file at once, settings window open or not.
  services_.prefs.setPaused(!services_.prefs.paused());
  refresh();
}

std::optional<std::string> IslandActions::actionTitle(const IslandItem& item) {
  const SessionRecord& record = item.record;
  switch (record.source) {
    case Source::build:
      if (isXcodeItem(record)) return tr("Open in Xcode");
      if (finishedOrFailed(item) && record.logPath) return tr("Open log");
      return tr("Jump back");
    case Source::service:
      if (record.container || record.composeProject) return tr("Restart");
      if (!record.port || item.display != DisplayState::working) return std::nullopt;
      return tr("Kill");
    case Source::git:
      if (!record.openURL) return std::nullopt;
      if (Labels::isPullRequest(item)) return tr("Open PR");
      if (!Labels::isDeployment(item)) return tr("Open run");
      return item.display == DisplayState::done ? tr("Open site") : tr("View deploy");
    case Source::update:
      if (record.lastEvent == "ready") return tr("Restart to finish updating");
      if (record.lastEvent == "available") return tr("Download update");
      return std::nullopt;
    default:
      return item.display == DisplayState::failed ? tr("Open") : tr("Jump back");
  }
}

}  // namespace tobrisk
