#include "monitors/GitMonitor.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

#include "foundation/Iso8601.h"
#include "foundation/OrderedJSON.h"
#include "session/Redactor.h"
#include "foundation/Text.h"
#include "app/L10n.h"
#include "app/RecordList.h"
#include "app/Shell.h"

namespace tobrisk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view runFields =
    "databaseId,status,conclusion,workflowName,displayTitle,url,updatedAt";

std::string trimmed(std::string_view text) {
  constexpr std::string_view blank = " \t\n\r\v\f";
  const std::size_t first = text.find_first_not_of(blank);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(blank);
  return std::string(text.substr(first, last - first + 1));
}

// Lines that are not empty, split at the given line-break characters.
std::int64_t countLines(std::string_view text, std::string_view breaks) {
  std::int64_t count = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(breaks, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) ++count;
    start = end + 1;
  }
  return count;
}

std::optional<Shell::Result> runGit(const std::string& git, const std::string& folder,
                                    std::vector<std::string> query) {
  std::vector<std::string> arguments{"-C", folder};
  arguments.insert(arguments.end(), std::make_move_iterator(query.begin()),
                   std::make_move_iterator(query.end()));
  return Shell::runBlocking(git, arguments, std::nullopt, {}, GitMonitor::gitTimeout);
}

bool succeeded(const std::optional<Shell::Result>& result) { return result && result->status == 0; }

// An optional member of a run: absent or null is nothing, any other type spoils the answer.
template <typename Read>
bool optionalMember(const JSONValue& element, std::string_view key, Read read) {
  const JSONValue* value = element[key];
  if (value == nullptr || value->isNull()) return true;
  return read(*value);
}

}  // namespace

GitMonitor::GitMonitor(MainLoop& loop, ToolFolders toolFolders)
    : loop_(loop), toolFolders_(std::move(toolFolders)) {}

GitMonitor::~GitMonitor() = default;

GitMonitor::ToolFolders GitMonitor::defaultToolFolders() {
  return [] { return Shell::searchFolders(); };
}

template <typename Result>
bool GitMonitor::aside(std::function<Result()> work, std::function<void(Result)> done) {
  try {
    std::thread([poster = loop_.poster(), life = std::weak_ptr<int>(life_), work = std::move(work),
                 done = std::move(done)]() mutable {
      Result result = work();
      poster->post([life, done = std::move(done), result = std::move(result)]() mutable {
        if (life.lock()) done(std::move(result));
      });
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

// --- configuration and polling ---

void GitMonitor::configure(bool enabled, std::vector<std::string> paths) {
  ++configurations_;
  enabled_ = enabled;
  timer_.cancel();
  if (watcher_) {
    watcher_->stop();
    watcher_.reset();
  }
  debounce_.cancel();
  paths_ = enabled ? std::move(paths) : std::vector<std::string>{};

  auto listed = [this](const std::string& folder) {
    return std::find(paths_.begin(), paths_.end(), folder) != paths_.end();
  };
  std::erase_if(snapshots_, [&](const auto& entry) { return !listed(entry.first); });
  std::erase_if(opRecords_, [&](const auto& entry) { return !listed(entry.first); });
  std::erase_if(conflicts_, [&](const auto& entry) { return !listed(entry.first); });

  std::vector<RepoStatus> bare;
  for (const std::string& folder : paths_) bare.push_back(RepoStatus{.path = folder});
  setRepos(std::move(bare));

  if (!paths_.empty()) {
    poll();
    startWatching();
    timer_ = loop_.every(pollInterval, pollTolerance, [life = std::weak_ptr<int>(life_), this] {
      if (life.lock()) poll();
    });
  } else {
    perRepo_.clear();
    publish();
  }
}

void GitMonitor::poll() {
  if (polling_ || paths_.empty()) return;
  polling_ = true;
  std::vector<std::string> folders = paths_;
  // The folders are read here, on the main thread; the tools are looked for in them anew for
  // every repository visit.
  const Folders tools = toolFolders_();
  const bool started = aside<std::vector<Inspected>>(
      [folders, tools] {
        std::vector<Inspected> results;
        for (const std::string& folder : folders) results.push_back(inspect(folder, tools));
        return results;
      },
      [this, folders](std::vector<Inspected> results) {
        polling_ = false;
        if (paths_ != folders) return;
        std::vector<RepoStatus> rows;
        for (const Inspected& result : results) rows.push_back(result.status);
        setRepos(std::move(rows));
        const double now = loop_.now();
        std::map<std::string, SessionRecord> found;
        for (const Inspected& result : results) {
          if (!result.run) continue;
          if (std::optional<SessionRecord> made = record(result.status, *result.run, now))
            found.insert_or_assign(result.status.path, std::move(*made));
        }
        perRepo_ = std::move(found);
        publish();
      });
  if (!started) polling_ = false;
}

GitMonitor::Inspected GitMonitor::inspect(const std::string& path, const Folders& tools) {
  Inspected inspected{.status = RepoStatus{.path = path}, .run = std::nullopt};
  RepoStatus& status = inspected.status;
  std::optional<std::string> git = Shell::find("git", tools);
  if (!git) {
    status.error = "git not found";
    return inspected;
  }
  std::optional<Shell::Result> branch = runGit(*git, path, {"rev-parse", "--abbrev-ref", "HEAD"});
  if (!succeeded(branch)) {
    status.error = "Not a git repository";
    return inspected;
  }
  status.branch = trimmed(branch->output);
  std::optional<Shell::Result> porcelain = runGit(*git, path, {"status", "--porcelain"});
  if (succeeded(porcelain)) status.uncommitted = countLines(porcelain->output, "\n");

  std::optional<std::string> gh = Shell::find("gh", tools);
  if (gh && *status.branch != "HEAD") {
    std::optional<Shell::Result> listing =
        Shell::runBlocking(*gh,
                           {"run", "list", "--branch", *status.branch, "--limit", "1", "--json",
                            std::string(runFields)},
                           path, {}, ghTimeout);
    if (succeeded(listing)) inspected.run = decodeRun(listing->output);
  }
  if (inspected.run) {
    const Run& run = *inspected.run;
    status.ci = run.status != "completed" ? run.status : run.conclusion.value_or("completed");
  }
  return inspected;
}

std::optional<GitMonitor::Run> GitMonitor::decodeRun(std::string_view output) {
  JSONValue document;
  try {
    document = OrderedJSON::parse(output);
  } catch (const Error&) {
    return std::nullopt;
  }
  const JSONValue::Array* elements = document.arrayValue();
  if (elements == nullptr) return std::nullopt;
  // Every element must read, as a typed decoder would insist; the first one is the run.
  std::optional<Run> first;
  for (const JSONValue& element : *elements) {
    if (!element.isObject()) return std::nullopt;
    Run run;
    const JSONValue* id = element["databaseId"];
    const JSONValue* status = element["status"];
    std::optional<std::int64_t> idValue = id ? id->integerValue() : std::nullopt;
    if (!idValue || status == nullptr || !status->isString()) return std::nullopt;
    run.databaseId = *idValue;
    run.status = *status->stringValue();
    auto text = [&element](std::string_view key, std::optional<std::string>& field) {
      return optionalMember(element, key, [&field](const JSONValue& value) {
        if (!value.isString()) return false;
        field = value.stringValue();
        return true;
      });
    };
    const bool readable = text("conclusion", run.conclusion) &&
                          text("workflowName", run.workflowName) &&
                          text("displayTitle", run.displayTitle) && text("url", run.url) &&
                          optionalMember(element, "updatedAt", [&run](const JSONValue& value) {
                            if (!value.isString()) return false;
                            run.updatedAt = Iso8601::parse(*value.stringPointer());
                            return run.updatedAt.has_value();
                          });
    if (!readable) return std::nullopt;
    if (!first) first = std::move(run);
  }
  return first;
}

std::optional<SessionRecord> GitMonitor::record(const RepoStatus& status, const Run& run,
                                                double now) {
  const std::string& folder = status.path;
  SessionRecord common(Source::git, folderID("ci-", folder), folder, now);
  common.tool = "CI";
  const std::string name = run.workflowName.value_or("workflow");
  std::vector<std::string> parts;
  if (status.branch && !status.branch->empty()) parts.push_back(*status.branch);
  if (status.uncommitted) {
    if (*status.uncommitted == 0) {
      parts.push_back("clean");
    } else if (*status.uncommitted > 0) {
      parts.push_back(std::to_string(*status.uncommitted) + " uncommitted");
    }
  }
  if (!parts.empty()) {
    std::string line = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) line += " \u00b7 " + parts[i];
    common.detail = std::move(line);
  }
  common.openURL = run.url;

  std::optional<std::string> previous;
  if (auto found = lastConclusion_.find(folder); found != lastConclusion_.end())
    previous = found->second;
  auto seen = seenRun_.find(folder);
  if (seen == seenRun_.end() || seen->second.id != run.databaseId)
    seen = seenRun_.insert_or_assign(folder, Seen{run.databaseId, now}).first;
  const double since = seen->second.since;
  const bool completed = run.status == "completed";
  lastConclusion_[folder] =
      !completed ? std::string("running") : run.conclusion.value_or("completed");

  if (!completed) {
    greenAt_.erase(folder);
    SessionRecord running = common;
    running.state = SessionState::working;
    running.summary = run.displayTitle ? name + " \u00b7 " + *run.displayTitle : name;
    running.turnStartedAt = since;
    running.stateSince = since;
    running.updatedAt = now;
    return running;
  }
  if (!run.conclusion) return std::nullopt;
  const std::string& conclusion = *run.conclusion;
  if (conclusion == "success") {
    auto green = greenAt_.find(folder);
    if (previous != "running" && previous != "failure" && green == greenAt_.end())
      return std::nullopt;
    if (green == greenAt_.end() || previous != "success")
      green = greenAt_.insert_or_assign(folder, now).first;
    if (now - green->second >= passedLifetime) return std::nullopt;
    SessionRecord passed = common;
    passed.state = SessionState::done;
    passed.summary = tr("CI passed: %@", name);
    passed.stateSince = green->second;
    passed.updatedAt = green->second;
    return passed;
  }
  if (conclusion == "failure" || conclusion == "timed_out" || conclusion == "startup_failure") {
    greenAt_.erase(folder);
    // An old failure met first at launch (or when the folder was added) is history, not news:
    // it stays hidden for as long as it is the newest run.
    auto stale = staleRun_.find(folder);
    const bool old = run.updatedAt && now - *run.updatedAt >= staleFailureAge;
    if (old && (!previous || (stale != staleRun_.end() && stale->second == run.databaseId))) {
      staleRun_[folder] = run.databaseId;
      return std::nullopt;
    }
    SessionRecord failed = common;
    failed.state = SessionState::failed;
    failed.summary = tr("CI failed: %@", name);
    failed.stateSince = since;
    failed.updatedAt = since;
    return failed;
  }
  return std::nullopt;
}

void GitMonitor::setRepos(std::vector<RepoStatus> repos) {
  if (repos == repos_) return;
  repos_ = std::move(repos);
  reposObservers_.notify();
}

void GitMonitor::publish() {
  std::vector<SessionRecord> merged;
  for (const auto& [folder, record] : perRepo_) merged.push_back(record);
  for (const auto& [folder, record] : opRecords_) merged.push_back(record);
  for (const auto& [folder, entry] : conflicts_) merged.push_back(conflictRecord(folder, entry));
  if (replaceSortedByKey(records_, std::move(merged)) && onChange) onChange();
}

// --- operations and conflicts ---

std::string GitMonitor::folderID(std::string_view prefix, std::string_view path) {
  const QByteArray digest = QCryptographicHash::hash(
      QByteArray(path.data(), static_cast<qsizetype>(path.size())), QCryptographicHash::Sha256);
  return std::string(prefix) + digest.left(4).toHex().toStdString();
}

std::optional<fs::path> GitMonitor::gitDirectory(const fs::path& folder) {
  const fs::path dotGit = folder / ".git";
  std::error_code error;
  const fs::file_status status = fs::status(dotGit, error);
  if (fs::is_directory(status)) return dotGit;
  if (!fs::is_regular_file(status)) return std::nullopt;
  std::ifstream in(dotGit, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  const std::string content = text.str();
  if (!Text::isValidUTF8(content) || !Text::hasPrefix(content, "gitdir:")) return std::nullopt;
  const std::string rest = trimmed(std::string_view(content).substr(7));
  if (Text::hasPrefix(rest, "/")) return fs::path(rest);
  return folder / rest;
}

GitSnapshot GitMonitor::snapshot(const std::string& path, const Folders& tools) {
  GitSnapshot shot;
  std::optional<std::string> git = Shell::find("git", tools);
  if (!git) return shot;
  auto out = [&](std::vector<std::string> query) -> std::optional<std::string> {
    std::optional<Shell::Result> result = runGit(*git, path, std::move(query));
    if (!succeeded(result)) return std::nullopt;
    std::string text = trimmed(result->output);
    if (text.empty()) return std::nullopt;
    return text;
  };
  shot.branch = out({"rev-parse", "--abbrev-ref", "HEAD"});
  shot.head = out({"rev-parse", "-q", "--verify", "HEAD"});
  shot.subject = out({"log", "-1", "--format=%s", "HEAD"});
  shot.headMessage = out({"reflog", "-1", "--format=%gs", "HEAD"});
  shot.upstream = out({"rev-parse", "-q", "--verify", "@{upstream}"});
  if (shot.upstream) {
    shot.upstreamName = out({"rev-parse", "--abbrev-ref", "@{upstream}"});
    shot.upstreamMessage = out({"reflog", "-1", "--format=%gs", "@{upstream}"});
  }
  shot.stash = out({"rev-parse", "-q", "--verify", "refs/stash"});
  return shot;
}

std::optional<std::pair<GitWorkInProgress, std::int64_t>> GitMonitor::conflict(
    const std::string& path, const Folders& tools) {
  std::optional<fs::path> gitDir = gitDirectory(path);
  if (!gitDir) return std::nullopt;
  std::optional<GitWorkInProgress> operation = GitWorkInProgress::detect(*gitDir);
  if (!operation) return std::nullopt;
  std::optional<std::string> git = Shell::find("git", tools);
  if (!git) return std::nullopt;
  std::optional<Shell::Result> unmerged =
      runGit(*git, path, {"diff", "--name-only", "--diff-filter=U"});
  if (!succeeded(unmerged)) return std::nullopt;
  const std::int64_t files = countLines(unmerged->output, "\n\r\v\f");
  if (files == 0) return std::nullopt;
  return std::pair{*operation, files};
}

void GitMonitor::startWatching() {
  std::vector<fs::path> gitFolders;
  for (const std::string& folder : paths_)
    if (std::optional<fs::path> gitDir = gitDirectory(folder)) gitFolders.push_back(*gitDir);

  const Folders tools = toolFolders_();
  for (const std::string& folder : paths_) {
    if (snapshots_.contains(folder)) continue;
    ++baselines_;
    const bool started =
        aside<GitSnapshot>([folder, tools] { return snapshot(folder, tools); },
                           [this, folder](GitSnapshot shot) {
                             --baselines_;
                             // A folder that left the list meanwhile gets no stale baseline to
                             // compare against should it come back.
                             if (std::find(paths_.begin(), paths_.end(), folder) != paths_.end())
                               snapshots_[folder] = std::move(shot);
                           });
    if (!started) --baselines_;
  }

  if (!gitFolders.empty())
    watcher_ = FSWatcher::make(loop_, gitFolders, [life = std::weak_ptr<int>(life_), this] {
      if (life.lock()) scheduleSnapshot();
    });
  scheduleSnapshot();
}

void GitMonitor::scheduleSnapshot() {
  debounce_ = loop_.after(quietTime, [life = std::weak_ptr<int>(life_), this] {
    if (life.lock()) checkOperations();
  });
}

void GitMonitor::checkOperations() {
  if (snapshotting_) {
    scheduleSnapshot();
    return;
  }
  snapshotting_ = true;
  std::vector<std::string> folders = paths_;
  const Folders tools = toolFolders_();
  const bool started = aside<Checked>(
      [folders, tools] {
        Checked found;
        for (const std::string& folder : folders) {
          found.snapshots.insert_or_assign(folder, snapshot(folder, tools));
          if (auto conflicted = conflict(folder, tools))
            found.conflicts.insert_or_assign(folder, *conflicted);
        }
        return found;
      },
      [this, folders](Checked found) { applyCheck(folders, std::move(found)); });
  if (!started) snapshotting_ = false;
}

void GitMonitor::applyCheck(const std::vector<std::string>& checked, Checked found) {
  snapshotting_ = false;
  if (paths_ != checked) return;
  const double now = loop_.now();

  std::map<std::string, Conflict> conflicts;
  for (const auto& [folder, pair] : found.conflicts) {
    double since = now;
    if (auto current = conflicts_.find(folder);
        current != conflicts_.end() && current->second.op == pair.first)
      since = current->second.since;
    conflicts.insert_or_assign(folder, Conflict{pair.first, pair.second, since});
  }
  conflicts_ = std::move(conflicts);

  for (auto& [folder, fresh] : found.snapshots) {
    auto stored = snapshots_.find(folder);
    if (stored == snapshots_.end()) {
      snapshots_.insert_or_assign(folder, std::move(fresh));
      continue;
    }
    if (std::optional<GitEvent> event = GitEventClassifier::classify(stored->second, fresh))
      opRecords_.insert_or_assign(folder, opRecord(folder, *event, fresh.branch, now));
    stored->second = std::move(fresh);
  }

  std::erase_if(opRecords_, [now](const auto& entry) {
    return now - entry.second.stateSince >= operationLifetime;
  });
  publish();
}

SessionRecord GitMonitor::opRecord(const std::string& path, const GitEvent& event,
                                   const std::optional<std::string>& branch, double now) const {
  SessionRecord record(Source::git, folderID("gitop-", path), path, now);
  record.state = SessionState::done;
  record.stateSince = now;
  record.updatedAt = now;
  record.tool = event.op;
  if (!event.detail.empty())
    record.summary = Redactor::redact(event.detail, std::string_view(path));
  record.detail = branch;
  return record;
}

SessionRecord GitMonitor::conflictRecord(const std::string& path, const Conflict& entry) const {
  SessionRecord record(Source::git, folderID("conflict-", path), path, entry.since);
  record.state = SessionState::failed;
  record.tool = "Conflict";
  record.lastEvent = std::string(entry.op.rawValue());
  record.summary = tr("Files in conflict: %lld", entry.files);
  if (auto shot = snapshots_.find(path); shot != snapshots_.end())
    record.detail = shot->second.branch;
  record.stateSince = entry.since;
  record.updatedAt = entry.since;
  return record;
}

}  // namespace tobrisk
