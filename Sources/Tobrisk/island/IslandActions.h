#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/ApprovalMessages.h"
#include "session/Scheduler.h"
#include "activity/UsageWindow.h"
#include "app/AlertCenter.h"
#include "app/ApprovalCenter.h"
#include "monitors/ClipboardMonitor.h"
#include "island/IslandModel.h"
#include "app/Preferences.h"
#include "monitors/ServiceMonitor.h"
#include "app/SessionMonitor.h"
#include "settings/UpdateModel.h"
#include "monitors/UsageMonitor.h"
#include "platform/MainLoop.h"
#include "platform/TerminalFocuser.h"
#include "platform/Workspace.h"

namespace tobrisk {

// What the island does when the user clicks: an item's main action, picking and pinning, the
// approval, alert and clipboard cards, and pausing. Each action changes a few of the model's
// fields, calls one service and refreshes the model. Failures end in a notice, never a dialog;
// only restarts and kills ask first. Main thread only; everything given must outlive it.
class IslandActions {
 public:
  // The desktop behind the actions, one call each, so they run without a display in tests.
  struct Desktop {
    // Brings the session's terminal to the front.
    std::function<FocusResult(const SessionRecord&)> focus;
    // Whether the process with this start time still runs.
    std::function<bool(std::int32_t pid, std::optional<double> startTime)> isAlive;
    // An app-modal question; true for the first button.
    std::function<bool(const std::string& message, const std::string& informative,
                       const std::string& accept, const std::string& cancel)>
        confirm;
  };

  struct Services {
    SessionMonitor& monitor;
    ServiceMonitor& services;
    ApprovalCenter& approvals;
    UpdateModel& updates;
    Preferences& prefs;
    const UsageMonitor& usage;
    ClipboardMonitor& clipboard;
    AlertCenter& alerts;
    Workspace& workspace;
  };

  IslandActions(IslandModel& model, MainLoop& loop, Services services, Desktop desktop);
  IslandActions(const IslandActions&) = delete;
  IslandActions& operator=(const IslandActions&) = delete;

  // The item's main action: its terminal, log, link, restart, kill or update step.
  void jump(const IslandItem& item);
  // Alert and clipboard cards are picked and pinned open; a finished item with an action runs
  // it; anything else is picked.
  void bubbleTapped(const IslandItem& item);
  // Holds the island open or lets it go.
  void togglePinned();

  std::optional<AlertCenter::Entry> alertEntry(const IslandItem& item) const;
  void dismissAlert(const IslandItem& item);
  void performAlert(const IslandItem& item);
  // Puts the clipboard card's result back on the clipboard, without offering it again.
  void copyClipboardResult();
  std::optional<UsageWindow> usageWindow(const IslandItem& item) const;
  // The clipboard monitor's card now, and the update model the update detail drives.
  const std::optional<ClipboardMonitor::Card>& clipboardCard() const;
  const UpdateModel& updates() const { return services_.updates; }

  // Opens the change item's diff (one file, or the whole set) and acknowledges it; nothing at all
  // once the monitor dropped the set.
  void openDiff(const IslandItem& item, std::optional<std::string> file);
  // Drops the clipboard card, unpins and refreshes.
  void dismissClipboard();
  // The update detail's buttons.
  void updateLater();
  void updateDownload();
  void updateRestart();
  // Ends a preview; else stops the download and puts the update off.
  void updateCancel();

  // The request the approval server holds for the item's session, if any.
  const ApprovalCenter::Pending* pendingApproval(const IslandItem& item) const;
  // Answers the item's waiting request; `ask` then takes the user to the terminal to answer.
  void answer(const IslandItem& item, ApprovalDecision decision);
  // Answers the item's questions (the model's own submit).
  void submit(const IslandItem& item, const std::vector<std::string>& answers);
  void togglePause();
  // Marks this state of the item as seen (its acknowledgement key) and refreshes.
  void acknowledge(const IslandItem& item);
  // Opens the record's web link in the browser when it is an http or https URL; else nothing.
  void openWebLink(const IslandItem& item);

  // The title of the item's action button; nothing means no button.
  static std::optional<std::string> actionTitle(const IslandItem& item);

  // A build log the island may show: an existing regular file inside {support}/logs, the text
  // free of "..", and its real location, links followed, still inside the real logs folder.
  static std::optional<std::filesystem::path> ownLog(const std::string& logPath);

 private:
  void confirmRestart(const std::string& name, bool project);
  void confirmKill(std::int64_t port);
  void openInXcode(const SessionRecord& record);
  void openLog(const SessionRecord& record);
  void focusTerminal(const IslandItem& item);
  void finishAction(const IslandItem& item);
  // Picks the item at the current time.
  void pickItem(const IslandItem& item);
  void refresh();
  void layoutChanged();

  IslandModel& model_;
  MainLoop& loop_;
  Services services_;
  Desktop desktop_;
  // Tasks that end later hold this weakly.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace tobrisk
