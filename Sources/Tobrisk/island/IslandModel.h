#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "activity/ChangeSet.h"
#include "session/Scheduler.h"
#include "session/SessionRecord.h"
#include "app/AlertCenter.h"
#include "island/Announcer.h"
#include "app/ApprovalCenter.h"
#include "monitors/ChangeMonitor.h"
#include "monitors/ClipboardMonitor.h"
#include "monitors/DeploymentMonitor.h"
#include "monitors/GitMonitor.h"
#include "island/IslandMetrics.h"
#include "app/ObserverList.h"
#include "app/Preferences.h"
#include "monitors/PullRequestMonitor.h"
#include "island/QuestionDraft.h"
#include "monitors/ServiceMonitor.h"
#include "app/SessionMonitor.h"
#include "settings/UpdateModel.h"
#include "monitors/UsageMonitor.h"
#include "monitors/XcodeMonitor.h"
#include "platform/MainLoop.h"

namespace tobrisk {

class OnboardingModel;

// The island's one view model: it merges every record source, asks the scheduler what to show and
// keeps the interaction state the views and the panel controller read and write. Main thread only;
// the loop and every source given to the constructor must outlive it.
class IslandModel {
 public:
  // The first-run guide while it is shown in the island: its model, which the island holds until
  // the guide ends; without one, a body of the fixed height.
  struct Guide {
    Guide() = default;
    explicit Guide(double height) : contentHeight(height) {}
    explicit Guide(std::shared_ptr<OnboardingModel> guide) : model(std::move(guide)) {}
    double contentHeight = 0;
    std::shared_ptr<OnboardingModel> model;
    // The body's height below the notch: the model's, which follows its page.
    double height() const;
    bool operator==(const Guide&) const = default;
  };

  static constexpr double panelWidth = IslandMetrics::panelWidth;
  static constexpr double noticeSeconds = 5.0;

  // Installs the clipboard monitor's isOpen and the alert server's showNotice, both of which do
  // nothing once the model is gone. `metrics` are the chosen screen's.
  IslandModel(MainLoop& loop, SessionMonitor& monitor, const ServiceMonitor& services,
              const GitMonitor& git, const PullRequestMonitor& pulls,
              const DeploymentMonitor& deploys, const XcodeMonitor& xcode,
              ApprovalCenter& approvals, const UpdateModel& updates, Preferences& prefs,
              IslandMetrics metrics, ChangeMonitor& changes, const UsageMonitor& usage,
              ClipboardMonitor& clipboard, AlertCenter& alerts);
  IslandModel(const IslandModel&) = delete;
  IslandModel& operator=(const IslandModel&) = delete;

  // Recomputes the layout from the sources; `now` is the time by which the scheduler judges ages.
  // Never fails; calls onLayoutChange every time, also when nothing changed.
  void refresh(double now);

  // The records the island weighs: the base lists in order, kept only for the sources the
  // settings enable, then the change, usage, clipboard and alert records each while its setting
  // is on, whatever their source.
  static std::vector<SessionRecord> merged(const Preferences& prefs,
                                           std::span<const std::vector<SessionRecord>* const> base,
                                           const std::vector<SessionRecord>& changes,
                                           const std::vector<SessionRecord>& usage,
                                           const std::vector<SessionRecord>& clipboard,
                                           const std::vector<SessionRecord>& alerts);
  // The scheduler's limits: doneLinger from the settings, the rest fixed.
  static SchedulerConfig schedulerConfig(const Preferences& prefs);

  // Observed state. The setters notify observers only when the value changes.
  const IslandLayout& layout() const { return layout_; }
  const IslandMetrics& metrics() const { return metrics_; }
  const UpdateModel& updates() const { return updates_; }
  void setMetrics(const IslandMetrics& metrics);
  bool hovering() const { return hovering_; }
  void setHovering(bool value) { assign(hovering_, value); }
  bool bodyHovered() const { return bodyHovered_; }
  void setBodyHovered(bool value) { assign(bodyHovered_, value); }
  bool orbRevealed() const { return orbRevealed_; }
  void setOrbRevealed(bool value) { assign(orbRevealed_, value); }
  bool orbHot() const { return orbHot_; }
  void setOrbHot(bool value) { assign(orbHot_, value); }
  bool pinned() const { return pinned_; }
  void setPinned(bool value) { assign(pinned_, value); }
  bool showOverflow() const { return showOverflow_; }
  void setShowOverflow(bool value) { assign(showOverflow_, value); }
  const std::optional<std::string>& notice() const { return notice_; }
  const std::optional<Guide>& guide() const { return guide_; }
  // Starts the first-run guide inside the island.
  void showGuide(Guide guide);
  void showGuide() { showGuide(Guide{}); }
  // Replaces any earlier guide; the island follows the model's page changes.
  void showGuide(std::shared_ptr<OnboardingModel> model) { showGuide(Guide(std::move(model))); }
  bool fullScreenActive() const { return fullScreenActive_; }
  void setFullScreenActive(bool value) { assign(fullScreenActive_, value); }
  // Tells `observer` after any observed field changed.
  [[nodiscard]] Cancellable observe(std::function<void()> observer) {
    return observers_.add(std::move(observer));
  }

  std::function<void()> onOpenSettings;
  // After every change the panel must follow.
  std::function<void()> onLayoutChange;
  std::function<void(const ChangeSet&, std::optional<std::string> file, std::string title)>
      onOpenDiff;

  // Acknowledgement keys (Scheduler::ackKey) of items the user dealt with; they only grow.
  const std::set<std::string>& acknowledged() const { return acknowledged_; }
  void acknowledge(const std::string& ackKey) { acknowledged_.insert(ackKey); }
  const std::set<std::string>& collapsedAuto() const { return collapsedAuto_; }
  const std::set<std::string>& announced() const { return announced_; }
  // What plays and speaks when the layout changes; the app gives it the sounds and the speech.
  Announcer& announcer() { return announcer_; }
  const std::optional<ManualPick>& pick() const { return pick_; }
  void setPick(std::optional<ManualPick> pick) { pick_ = std::move(pick); }
  const std::set<std::filesystem::path>& reportedProblems() const { return reportedProblems_; }
  bool hasReadOnce() const { return hasReadOnce_; }
  // How many refreshes ran, and the time the last one was given.
  int refreshes() const { return refreshes_; }
  double lastRefresh() const { return lastRefresh_; }

  // Derived state, recomputed on every read.
  bool hasContent() const;
  bool isExpanded() const;
  bool autoExpandsPrimary() const;
  bool showsIdleNotch() const;
  bool suppressedByFullScreen() const;
  bool wantsKeyboard() const;
  std::optional<Rect> bodyRect() const;
  double bodyTopRadius() const;
  std::optional<IslandMetrics::Orb> orb() const;

  // Closes the primary and keeps this state of an attention item from expanding by itself again.
  void collapse();
  // Collapses an expanded body that is pinned or opened by itself; otherwise pins it open.
  void togglePin();
  // Shows the text for 5 s; a later notice replaces it and starts the 5 s again.
  void show(std::string notice);
  // Brings the update item forward and pins it open; without one nothing changes.
  void revealUpdate();
  void endGuide();
  // The change set of a change-summary item, while the change monitor still holds it.
  std::optional<ChangeSet> changeSet(const IslandItem& item) const;

  // The answer draft of an awaiting item whose waiting request asks usable questions, made on
  // first use; one draft at a time, so making one drops any other. Nothing for other items.
  std::shared_ptr<QuestionDraft> questionDraft(const IslandItem& item);
  // The drafts by approval request id.
  const std::map<std::string, std::shared_ptr<QuestionDraft>>& drafts() const { return drafts_; }
  // Resolves the item's waiting request with allow and the answers, drops every draft, unpins and
  // refreshes.
  void submit(const IslandItem& item, const std::vector<std::string>& answers);
  // Opens or closes the draft's free-text field and keeps the island pinned while it is open.
  void toggleOther(QuestionDraft& draft);

 private:
  template <typename T>
  void assign(T& field, const T& value) {
    if (field == value) return;
    field = value;
    observers_.notify();
  }
  bool attentionAutoExpands() const;
  // What a refresh sets off: the attention sounds and spoken announcements, the bubble sound and
  // the title space join here.
  void markAnnounced(const IslandLayout& layout);
  void announceTransitions(const IslandLayout& layout);
  void soundForNewBubbles(const IslandLayout& layout);
  void updateTitleSpace();
  void layoutChanged() {
    if (onLayoutChange) onLayoutChange();
  }
  // The draft already made for the item's current request, without making one.
  std::shared_ptr<QuestionDraft> existingDraft(const IslandItem& item,
                                               const ApprovalRequest** request = nullptr) const;

  MainLoop& loop_;
  SessionMonitor& monitor_;
  const ServiceMonitor& services_;
  const GitMonitor& git_;
  const PullRequestMonitor& pulls_;
  const DeploymentMonitor& deploys_;
  const XcodeMonitor& xcode_;
  ApprovalCenter& approvals_;
  const UpdateModel& updates_;
  Preferences& prefs_;
  ChangeMonitor& changes_;
  const UsageMonitor& usage_;
  ClipboardMonitor& clipboard_;
  AlertCenter& alerts_;
  Announcer announcer_{loop_, prefs_};

  IslandLayout layout_ = IslandLayout::empty();
  IslandMetrics metrics_;
  bool hovering_ = false;
  bool bodyHovered_ = false;
  bool orbRevealed_ = false;
  bool orbHot_ = false;
  bool pinned_ = false;
  bool showOverflow_ = false;
  std::optional<std::string> notice_;
  std::optional<Guide> guide_;
  Cancellable guideObservation_;
  bool fullScreenActive_ = false;

  std::set<std::string> acknowledged_;
  std::set<std::string> collapsedAuto_;
  std::optional<ManualPick> pick_;
  std::set<std::string> announced_;
  std::set<std::filesystem::path> reportedProblems_;
  Cancellable noticeTask_;
  bool hasReadOnce_ = false;
  int refreshes_ = 0;
  double lastRefresh_ = 0;
  std::map<std::string, std::shared_ptr<QuestionDraft>> drafts_;

  ObserverList<> observers_;
  // Callbacks handed to the sources hold this weakly.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace tobrisk
