#include "monitors/PullRequestMonitor.h"

#include <algorithm>
#include <thread>

#include "app/RecordList.h"

namespace tobrisk {

PullRequestMonitor::PullRequestMonitor(MainLoop& loop)
    : PullRequestMonitor(loop, Shell::searchFolders()) {}

PullRequestMonitor::PullRequestMonitor(MainLoop& loop,
                                       std::vector<std::filesystem::path> searchFolders)
    : loop_(loop), searchFolders_(std::move(searchFolders)) {}

void PullRequestMonitor::configure(bool enabled) {
  ++configurations_;
  enabled_ = enabled;
  timer_.cancel();
  if (enabled && GitHubTool::find(searchFolders_)) {
    running_ = true;
    if (!polling_) poll();
    timer_ = loop_.every(pollInterval, pollTolerance, [this] { poll(); });
    return;
  }
  running_ = false;
  if (!records_.empty()) {
    records_.clear();
    if (onChange) onChange();
  }
  hasPolled_ = false;
}

void PullRequestMonitor::poll() {
  if (polling_) return;
  std::optional<std::string> gh = GitHubTool::find(searchFolders_);
  if (!gh) return;
  polling_ = true;
  std::thread([poster = loop_.poster(), life = std::weak_ptr<int>(life_), self = this,
               run = GitHubTool::runner(std::move(*gh)), known = infoCache_, now = loop_.now()] {
    std::optional<Fetched> result = fetch(run, known, now);
    poster->post([life, self, result = std::move(result)]() mutable {
      if (life.lock()) self->fetched(std::move(result));
    });
  }).detach();
}

std::string PullRequestMonitor::keyOf(const GitHubNotification& notification) {
  return notification.id + "@" + notification.updatedAt;
}

std::optional<PullRequestMonitor::Fetched> PullRequestMonitor::fetch(
    const GitHubTool::Run& gh, const std::map<std::string, PullRequestInfo>& known, double now) {
  std::optional<Shell::Result> listed = gh({"api", "notifications?participating=true&per_page=50"},
                                           std::nullopt, notificationsTimeout);
  if (!listed || listed->status != 0 || !GitHubTool::isJSONArray(listed->output))
    return std::nullopt;
  const double cutOff = now - maxAge;
  Fetched result;
  for (const GitHubNotification& notification : GitHubNotification::listFromJSON(listed->output)) {
    const std::optional<double> updated = notification.updated();
    if (!updated || *updated <= cutOff) continue;
    const std::string key = keyOf(notification);
    std::optional<PullRequestInfo> info;
    if (auto cached = known.find(key); cached != known.end()) {
      info = cached->second;
    } else if (PullRequestClassifier::needsInfo(notification)) {
      if (std::optional<std::string> url = notification.htmlURL()) {
        std::optional<Shell::Result> viewed =
            gh({"pr", "view", *url, "--json", "state,reviewDecision"}, std::nullopt,
               pullRequestTimeout);
        if (viewed && viewed->status == 0) info = PullRequestInfo::parse(viewed->output);
        if (info) result.info.emplace(key, *info);
      }
    }
    if (std::optional<PullRequestEvent> event = PullRequestClassifier::classify(notification, info))
      result.items.emplace_back(notification, std::move(*event));
  }
  return result;
}

void PullRequestMonitor::fetched(std::optional<Fetched> result) {
  polling_ = false;
  // A fetch that returns after the monitor was switched off would bring back the records the
  // switch just cleared, and spend the next enabling's first build.
  if (!result || !running_) return;
  for (auto& [key, info] : result->info) infoCache_.insert_or_assign(key, std::move(info));
  build(result->items, loop_.now());
}

void PullRequestMonitor::build(const std::vector<Item>& items, double now) {
  std::vector<SessionRecord> next;
  for (const auto& [notification, event] : items) {
    const std::string key = keyOf(notification);
    const double updated = notification.updated().value_or(now);
    if (!hasPolled_ && !needsYou(event.kind) && now - updated > settledGrace)
      withheld_.emplace(key, now);
    if (withheld_.contains(key)) continue;
    const double seen = firstSeen_.try_emplace(key, now).first->second;

    SessionRecord record(Source::git, "pr-" + notification.id, event.repo, seen);
    record.state = needsYou(event.kind) ? SessionState::failed : SessionState::done;
    record.tool = "PR";
    record.summary = event.title;
    record.lastEvent = std::string(rawValue(event.kind));
    record.detail = event.number ? event.repo + " #" + std::to_string(*event.number) : event.repo;
    record.openURL = event.url;
    next.push_back(std::move(record));
  }
  hasPolled_ = true;
  std::erase_if(firstSeen_,
                [now](const auto& entry) { return now - entry.second >= firstSeenLifetime; });
  std::erase_if(withheld_,
                [now](const auto& entry) { return now - entry.second >= firstSeenLifetime; });
  if (replaceSortedByKey(records_, std::move(next)) && onChange) onChange();
}

}  // namespace tobrisk
