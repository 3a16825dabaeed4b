#include "island/IslandModel.h"

#include <algorithm>

#include "app/L10n.h"
#include "island/Labels.h"
#include "island/TitleSpace.h"
#include "settings/OnboardingModel.h"

namespace tobrisk {

namespace {

constexpr double guideX = 90;
constexpr double guideWidth = 460;
constexpr double noticeX = 190;
constexpr double noticeWidth = 260;
constexpr double idleSides = 12;
constexpr double expandedRadius = 18;
constexpr double collapsedRadius = 6;
constexpr double orbReach = 18;

}  // namespace

IslandModel::IslandModel(MainLoop& loop, SessionMonitor& monitor, const ServiceMonitor& services,
                         const GitMonitor& git, const PullRequestMonitor& pulls,
                         const DeploymentMonitor& deploys, const XcodeMonitor& xcode,
                         ApprovalCenter& approvals, const UpdateModel& updates, Preferences& prefs,
                         IslandMetrics metrics, ChangeMonitor& changes, const UsageMonitor& usage,
                         ClipboardMonitor& clipboard, AlertCenter& alerts)
    : loop_(loop),
      monitor_(monitor),
      services_(services),
      git_(git),
      pulls_(pulls),
      deploys_(deploys),
      xcode_(xcode),
      approvals_(approvals),
      updates_(updates),
      prefs_(prefs),
      changes_(changes),
      usage_(usage),
      clipboard_(clipboard),
      alerts_(alerts),
      metrics_(metrics) {
  clipboard_.isOpen = [life = std::weak_ptr<int>(life_), this] {
    return life.lock() != nullptr && isExpanded() && layout_.primary &&
           Labels::isClipboard(*layout_.primary);
  };
  alerts_.showNotice = [life = std::weak_ptr<int>(life_), this](std::string text) {
    if (life.lock()) show(std::move(text));
  };
}

std::vector<SessionRecord> IslandModel::merged(
    const Preferences& prefs, std::span<const std::vector<SessionRecord>* const> base,
    const std::vector<SessionRecord>& changes, const std::vector<SessionRecord>& usage,
    const std::vector<SessionRecord>& clipboard, const std::vector<SessionRecord>& alerts) {
  std::vector<SessionRecord> records;
  for (const std::vector<SessionRecord>* list : base)
    for (const SessionRecord& record : *list)
      if (prefs.isEnabled(record.source)) records.push_back(record);
  // These kinds carry source git, yet each has its own switch: they show with git off.
  auto append = [&](bool on, const std::vector<SessionRecord>& list) {
    if (on) records.insert(records.end(), list.begin(), list.end());
  };
  append(prefs.changeSummary(), changes);
  append(prefs.usageAlerts(), usage);
  append(prefs.clipboardContext(), clipboard);
  append(prefs.externalPush(), alerts);
  return records;
}

SchedulerConfig IslandModel::schedulerConfig(const Preferences& prefs) {
  return SchedulerConfig{.doneLinger = prefs.doneLinger(),
                         .changesLinger = 90,
                         .portDownLinger = 15,
                         .staleAfter = 600,
                         .awaitingQuietAfter = 120,
                         .awaitingStaleAfter = 1800,
                         .maxBubbles = 3};
}

void IslandModel::refresh(double now) {
  ++refreshes_;
  lastRefresh_ = now;
  approvals_.reconcile(monitor_.records());
  // The change monitor judges turns by the clock, not by the time the scheduler is given.
  changes_.observe(monitor_.records(), prefs_.changeSummary(), loop_.now());

  const std::vector<SessionRecord>* const base[] = {
      &monitor_.records(), &services_.records(), &git_.records(),    &pulls_.records(),
      &deploys_.records(), &xcode_.records(),    &updates_.records()};
  const std::vector<SessionRecord> records = merged(
      prefs_, base, changes_.records(), usage_.records(), clipboard_.records(), alerts_.records());
  IslandLayout next =
      Scheduler::layout(records, now, schedulerConfig(prefs_), acknowledged_, pick_);

  if (next != layout_) {
    if (hasReadOnce_) {
      announceTransitions(next);
      soundForNewBubbles(next);
    } else {
      // What already waits at launch is not announced, now or later.
      markAnnounced(next);
    }
    layout_ = std::move(next);
    observers_.notify();
    if (layout_.isEmpty()) {
      setPinned(false);
      setHovering(false);
      setShowOverflow(false);
    }
    if (layout_.overflow.empty()) setShowOverflow(false);
  }
  hasReadOnce_ = true;
  updateTitleSpace();

  std::vector<std::filesystem::path> fresh;
  for (const std::filesystem::path& file : monitor_.problemFiles())
    if (!reportedProblems_.contains(file)) fresh.push_back(file);
  if (!fresh.empty()) {
    reportedProblems_.insert(fresh.begin(), fresh.end());
    show(tr("Source temporarily unavailable"));
  }
  layoutChanged();
}

void IslandModel::setMetrics(const IslandMetrics& metrics) { assign(metrics_, metrics); }

double IslandModel::Guide::height() const {
  return model ? model->contentHeight() : contentHeight;
}

void IslandModel::showGuide(Guide guide) {
  guideObservation_.cancel();
  if (guide.model) {
    // A new page or new result lines change the body's height.
    guideObservation_ = guide.model->observe([this](OnboardingModel::Field field) {
      if (field != OnboardingModel::Field::step && field != OnboardingModel::Field::results)
        return;
      observers_.notify();
      layoutChanged();
    });
  }
  assign(guide_, std::optional<Guide>(std::move(guide)));
}

bool IslandModel::attentionAutoExpands() const {
  const std::optional<IslandItem>& primary = layout_.primary;
  return primary && needsAttention(primary->display) && !primary->quiet &&
         !collapsedAuto_.contains(Scheduler::ackKey(primary->record));
}

bool IslandModel::hasContent() const {
  if (guide_) return true;
  if (prefs_.paused()) return false;
  if (!layout_.isEmpty()) return true;
  return notice_.has_value();
}

bool IslandModel::isExpanded() const {
  if (guide_) return true;
  if (!layout_.primary) return false;
  const IslandItem& primary = *layout_.primary;
  // Cards that are read at a glance open only when pinned.
  if (Labels::isClipboard(primary) || Labels::isAlert(primary)) return pinned_;
  if (pinned_ || hovering_) return true;
  return attentionAutoExpands();
}

bool IslandModel::autoExpandsPrimary() const { return attentionAutoExpands(); }

bool IslandModel::showsIdleNotch() const {
  return !prefs_.paused() && prefs_.showIdleNotch() && !metrics_.hasNotch && !hasContent();
}

bool IslandModel::suppressedByFullScreen() const {
  if (guide_ || !fullScreenActive_ || !prefs_.hideInFullScreen()) return false;
  return !layout_.primary || !needsAttention(layout_.primary->display);
}

bool IslandModel::wantsKeyboard() const {
  // A draft not made yet has its field closed, so looking up the existing one is enough.
  if (!pinned_ || !layout_.primary) return false;
  const std::shared_ptr<QuestionDraft> draft = existingDraft(*layout_.primary);
  return draft && draft->otherOpen();
}

std::optional<Rect> IslandModel::bodyRect() const {
  const double notchWidth = metrics_.notchWidth;
  const double notchHeight = metrics_.notchHeight;
  if (guide_) return Rect{guideX, 0, guideWidth, notchHeight + guide_->height()};
  if (prefs_.paused()) return std::nullopt;
  if (!layout_.primary) {
    if (notice_) return Rect{noticeX, 0, noticeWidth, notchHeight};
    if (showsIdleNotch()) {
      const double width = notchWidth + idleSides;
      return Rect{(panelWidth - width) * 0.5, 0, width, notchHeight};
    }
    return std::nullopt;
  }
  return metrics_.bodyRect(isExpanded());
}

double IslandModel::bodyTopRadius() const {
  return isExpanded() && (layout_.primary || guide_) ? expandedRadius : collapsedRadius;
}

std::optional<IslandMetrics::Orb> IslandModel::orb() const {
  if (guide_) return std::nullopt;
  const std::optional<Rect> body = bodyRect();
  if (!body) return std::nullopt;
  const double radius = bodyTopRadius();
  IslandMetrics::Orb orb;
  orb.wall = Point{body->maxX() - radius, body->minY()};
  orb.realFlare = radius;
  orb.center = Point{orb.wall.x + orbReach, body->minY() + orbReach};
  orb.zone = Rect{orb.wall.x - 2, body->minY(), 41, 39};
  orb.drawing = Rect{orb.wall.x - 6, body->minY(), 45, 39};
  return orb;
}

void IslandModel::collapse() {
  setPinned(false);
  setHovering(false);
  if (attentionAutoExpands()) collapsedAuto_.insert(Scheduler::ackKey(layout_.primary->record));
  layoutChanged();
}

void IslandModel::togglePin() {
  if (isExpanded() && (pinned_ || autoExpandsPrimary())) {
    collapse();
  } else {
    setPinned(true);
  }
  layoutChanged();
}

void IslandModel::show(std::string notice) {
  noticeTask_.cancel();
  assign(notice_, std::optional<std::string>(std::move(notice)));
  noticeTask_ = loop_.after(noticeSeconds, [life = std::weak_ptr<int>(life_), this] {
    if (!life.lock()) return;
    if (notice_) assign(notice_, std::optional<std::string>());
    layoutChanged();
  });
  layoutChanged();
}

void IslandModel::revealUpdate() {
  std::vector<const IslandItem*> items;
  if (layout_.primary) items.push_back(&*layout_.primary);
  for (const IslandItem& item : layout_.bubbles) items.push_back(&item);
  for (const IslandItem& item : layout_.overflow) items.push_back(&item);
  auto found = std::find_if(items.begin(), items.end(), [](const IslandItem* item) {
    return item->record.source == Source::update;
  });
  if (found == items.end()) return;
  const SessionRecord& record = (*found)->record;
  if (!layout_.primary || layout_.primary->record.key() != record.key()) {
    const double now = loop_.now();
    pick_ = ManualPick{record.key(), record.stateSince, now};
    refresh(now);
  }
  setPinned(true);
  layoutChanged();
}

void IslandModel::endGuide() {
  guideObservation_.cancel();
  assign(guide_, std::optional<Guide>());
  updateTitleSpace();
  layoutChanged();
}

std::optional<ChangeSet> IslandModel::changeSet(const IslandItem& item) const {
  const SessionRecord& record = item.record;
  if (record.source != Source::git || record.tool != Scheduler::changesKind) return std::nullopt;
  auto found = changes_.sets().find(record.sessionID);
  if (found == changes_.sets().end()) return std::nullopt;
  return found->second;
}

std::shared_ptr<QuestionDraft> IslandModel::existingDraft(const IslandItem& item,
                                                          const ApprovalRequest** request) const {
  if (request) *request = nullptr;
  if (item.display != DisplayState::awaiting) return nullptr;
  const ApprovalCenter::Pending* pending = approvals_.pendingApproval(item.record.key());
  // A request without a usable list gets the standard approval detail, never a draft.
  if (!pending || !ApprovalCenter::usableQuestions(pending->request)) return nullptr;
  if (request) *request = &pending->request;
  auto found = drafts_.find(pending->request.id);
  return found == drafts_.end() ? nullptr : found->second;
}

std::shared_ptr<QuestionDraft> IslandModel::questionDraft(const IslandItem& item) {
  const ApprovalRequest* request = nullptr;
  if (std::shared_ptr<QuestionDraft> draft = existingDraft(item, &request)) return draft;
  if (!request) return nullptr;
  auto draft = std::make_shared<QuestionDraft>(*ApprovalCenter::usableQuestions(*request));
  draft->onChange = [life = std::weak_ptr<int>(life_), this] {
    if (!life.lock()) return;
    updateTitleSpace();
    layoutChanged();
  };
  drafts_.clear();
  drafts_.emplace(request->id, draft);
  observers_.notify();
  return draft;
}

void IslandModel::submit(const IslandItem& item, const std::vector<std::string>& answers) {
  approvals_.resolve(item.record.key(),
                     ApprovalResponse{ApprovalDecision::allow, std::nullopt, answers});
  if (!drafts_.empty()) {
    drafts_.clear();
    observers_.notify();
  }
  setPinned(false);
  refresh(loop_.now());
}

void IslandModel::toggleOther(QuestionDraft& draft) {
  draft.toggleOther();
  setPinned(draft.otherOpen());
  layoutChanged();
}

void IslandModel::markAnnounced(const IslandLayout& layout) {
  Announcer::markAnnounced(layout, announced_);
}

void IslandModel::announceTransitions(const IslandLayout& layout) {
  announcer_.announceTransitions(layout, announced_);
}

void IslandModel::soundForNewBubbles(const IslandLayout& layout) {
  // layout_ is still the one before this refresh.
  announcer_.soundForNewBubbles(layout_, layout);
}

void IslandModel::updateTitleSpace() {
  const IslandItem* primary = layout_.primary ? &*layout_.primary : nullptr;
  TitleSpace::Detail detail;
  if (primary && primary->record.source == Source::update) {
    const UpdateModel::Phase phase = updates_.phase();
    detail.updateHeight = TitleSpace::updateContentHeight(
        primary->record.detail.has_value(), primary->record.summary,
        phase == UpdateModel::Phase::downloading || phase == UpdateModel::Phase::extracting);
  }
  if (primary) {
    // This makes the draft of a question not drafted yet.
    if (std::shared_ptr<QuestionDraft> draft = questionDraft(*primary))
      detail.questionHeight = draft->contentHeight();
    if (std::optional<ChangeSet> set = changeSet(*primary)) detail.changedFiles = set->files.size();
  }
  setMetrics(TitleSpace::apply(metrics_, primary, detail, [this](std::string_view title) {
    return metrics_.wingForTitle(title);
  }));
}

}  // namespace tobrisk
