#include "monitors/DeploymentMonitor.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <algorithm>
#include <thread>

#include "foundation/Text.h"
#include "app/RecordList.h"

namespace tobrisk {

namespace {

std::string trimmed(const std::string& text) {
  const char* space = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace

DeploymentMonitor::DeploymentMonitor(MainLoop& loop)
    : DeploymentMonitor(loop, Shell::searchFolders()) {}

DeploymentMonitor::DeploymentMonitor(MainLoop& loop,
                                     std::vector<std::filesystem::path> searchFolders)
    : loop_(loop), searchFolders_(std::move(searchFolders)) {}

std::string DeploymentMonitor::sessionID(const std::string& folder) {
  const QByteArray digest = QCryptographicHash::hash(
      QByteArray::fromRawData(folder.data(), static_cast<qsizetype>(folder.size())),
      QCryptographicHash::Sha256);
  return "deploy-" + digest.left(4).toHex().toStdString();
}

void DeploymentMonitor::configure(bool enabled, std::vector<std::string> paths) {
  ++configurations_;
  enabled_ = enabled;
  timer_.cancel();
  paths_ =
      enabled && GitHubTool::find(searchFolders_) ? std::move(paths) : std::vector<std::string>{};
  if (!paths_.empty()) {
    poll();
    timer_ = loop_.every(pollInterval, pollTolerance, [this] { poll(); });
    return;
  }
  hasPolled_ = false;
  if (!records_.empty()) {
    records_.clear();
    if (onChange) onChange();
  }
}

void DeploymentMonitor::poll() {
  if (polling_ || paths_.empty()) return;
  std::optional<std::string> gh = GitHubTool::find(searchFolders_);
  if (!gh) return;
  polling_ = true;
  std::thread([poster = loop_.poster(), life = std::weak_ptr<int>(life_), self = this,
               run = GitHubTool::runner(std::move(*gh)),
               result = Polled{paths_, slugs_, {}, true}]() mutable {
    for (const std::string& folder : result.paths) {
      auto known = result.slugs.find(folder);
      if (known == result.slugs.end())
        known = result.slugs.emplace(folder, slug(run, folder)).first;
      if (!known->second) continue;
      std::optional<std::optional<Latest>> answer = latest(run, *known->second);
      if (!answer) {
        result.complete = false;
      } else if (*answer) {
        result.latest.emplace(folder, std::move(**answer));
      }
    }
    poster->post([life, self, result = std::move(result)]() mutable {
      if (life.lock()) self->polled(std::move(result));
    });
  }).detach();
}

std::optional<std::string> DeploymentMonitor::slug(const GitHubTool::Run& gh,
                                                   const std::string& path) {
  std::optional<Shell::Result> viewed =
      gh({"repo", "view", "--json", "nameWithOwner", "-q", ".nameWithOwner"}, path, requestTimeout);
  if (!viewed || viewed->status != 0) return std::nullopt;
  std::string name = trimmed(viewed->output);
  // It becomes part of an API path: anything but owner/name could point the request elsewhere.
  if (!GitHubTool::isRepositorySlug(name)) return std::nullopt;
  return name;
}

std::optional<std::optional<DeploymentMonitor::Latest>> DeploymentMonitor::latest(
    const GitHubTool::Run& gh, const std::string& slug) {
  const std::string base = "repos/" + slug + "/deployments";
  std::optional<Shell::Result> listed =
      gh({"api", base + "?per_page=1"}, std::nullopt, requestTimeout);
  if (!listed || listed->status != 0 || !GitHubTool::isJSONArray(listed->output))
    return std::nullopt;
  std::vector<GitHubDeployment> deployments = GitHubDeployment::listFromJSON(listed->output);
  if (deployments.empty()) return std::optional<Latest>();
  GitHubDeployment& deployment = deployments.front();

  std::optional<Shell::Result> statused =
      gh({"api", base + "/" + std::to_string(deployment.id) + "/statuses?per_page=1"}, std::nullopt,
         requestTimeout);
  if (!statused || statused->status != 0 || !GitHubTool::isJSONArray(statused->output))
    return std::nullopt;
  std::vector<GitHubDeploymentStatus> statuses =
      GitHubDeploymentStatus::listFromJSON(statused->output);
  if (statuses.empty()) return std::optional<Latest>();
  std::optional<DeploymentEvent> event =
      DeploymentClassifier::classify(deployment, statuses.front());
  if (!event) return std::optional<Latest>();
  return std::optional<Latest>(Latest{std::move(deployment), std::move(*event)});
}

void DeploymentMonitor::polled(Polled result) {
  polling_ = false;
  // The watched folders changed meanwhile: what this poll learned belongs to the old list.
  if (result.paths != paths_) return;
  slugs_ = std::move(result.slugs);
  if (result.complete) build(result.latest, loop_.now());
}

void DeploymentMonitor::build(const std::map<std::string, Latest>& latest, double now) {
  std::vector<SessionRecord> next;
  for (const auto& [folder, pair] : latest) {
    const auto& [deployment, event] = pair;
    std::optional<Seen> previous;
    if (auto found = seen_.find(folder); found != seen_.end()) previous = found->second;
    seen_[folder] = Seen{deployment.id, event.state};

    const double created = deployment.created().value_or(now);
    SessionRecord record(Source::git, sessionID(folder), folder, now);
    record.tool = "Deploy";
    record.lastEvent = std::string(rawValue(event.state));
    record.summary = event.environment;
    record.detail = event.environment;
    if (deployment.sha && !deployment.sha->empty())
      *record.detail += " \u00b7 " + std::string(Text::prefixGraphemes(*deployment.sha, 7));
    record.openURL = event.url;

    switch (event.state) {
      case DeploymentState::deploying: {
        if (now - created >= deployingLifetime) continue;
        if (!previous || previous->id != deployment.id ||
            previous->state != DeploymentState::deploying)
          since_[folder] = now;
        liveAt_.erase(folder);
        record.state = SessionState::working;
        record.stateSince = since_[folder];
        record.turnStartedAt = record.stateSince;
        record.updatedAt = now;
        break;
      }
      case DeploymentState::failed: {
        if (now - created >= failedLifetime) continue;
        liveAt_.erase(folder);
        record.state = SessionState::failed;
        record.summary = event.note.value_or(event.environment);
        record.stateSince = created;
        record.updatedAt = created;
        break;
      }
      case DeploymentState::succeeded: {
        if (!previous || previous->id != deployment.id) {
          // A success the first build after enabling finds is old news: it is not announced. A
          // later new one is, even when the entry left by the deployment before it is still there.
          if (hasPolled_) liveAt_[folder] = now;
        } else if (previous->state == DeploymentState::deploying) {
          liveAt_.try_emplace(folder, now);
        }
        auto live = liveAt_.find(folder);
        if (live == liveAt_.end() || now - live->second >= succeededLifetime) continue;
        record.state = SessionState::done;
        record.stateSince = live->second;
        record.updatedAt = live->second;
        break;
      }
    }
    next.push_back(std::move(record));
  }
  hasPolled_ = true;
  if (replaceSortedByKey(records_, std::move(next)) && onChange) onChange();
}

}  // namespace tobrisk
