#include "monitors/ChangeMonitor.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include "activity/GitChanges.h"
#include "tools/HookRelay.h"
#include "foundation/Text.h"
#include "app/L10n.h"
#include "app/Shell.h"

namespace tobrisk {

namespace fs = std::filesystem;

namespace {

bool isRunning(SessionState state) {
  return state == SessionState::working || state == SessionState::awaiting ||
         state == SessionState::compacting;
}

std::optional<Shell::Result> git(const std::string& executable, std::vector<std::string> arguments,
                                 const std::string& cwd, const Shell::Environment& env,
                                 double timeout) {
  return Shell::runBlocking(executable, arguments, cwd, env, timeout);
}

bool accepted(const std::optional<Shell::Result>& result) { return result && result->status == 0; }

// The untracked files git does not ignore, from `ls-files -o -z` output.
std::size_t countEntries(std::string_view output) {
  std::size_t count = 0;
  while (!output.empty()) {
    const std::size_t end = output.find('\0');
    if ((end == std::string_view::npos ? output.size() : end) > 0) ++count;
    if (end == std::string_view::npos) break;
    output.remove_prefix(end + 1);
  }
  return count;
}

// The snapshot's own index, removed however the snapshot ends. Git's lock file beside it goes too:
// a git stopped at its time-out leaves it behind.
class TemporaryIndex {
 public:
  explicit TemporaryIndex(fs::path path) : path_(std::move(path)) {}
  TemporaryIndex(const TemporaryIndex&) = delete;
  TemporaryIndex& operator=(const TemporaryIndex&) = delete;
  ~TemporaryIndex() {
    std::error_code ignored;
    fs::remove(path_, ignored);
    fs::remove(fs::path(path_.string() + ".lock"), ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

ChangeMonitor::Options standardOptions() {
  std::error_code error;
  fs::path temporary = fs::temp_directory_path(error);
  if (error) temporary = "/tmp";
  return {Shell::searchFolders(), temporary};
}

}  // namespace

ChangeMonitor::ChangeMonitor(MainLoop& loop) : ChangeMonitor(loop, standardOptions()) {}

ChangeMonitor::ChangeMonitor(MainLoop& loop, Options options)
    : loop_(loop), options_(std::move(options)), started_(loop.now()) {}

ChangeMonitor::~ChangeMonitor() = default;

void ChangeMonitor::observe(const std::vector<SessionRecord>& sessions, bool enabled, double now) {
  const std::optional<std::string> gitPath =
      enabled ? Shell::find("git", options_.searchFolders) : std::nullopt;
  if (!gitPath) {
    if (!records_.empty()) {
      records_.clear();
      sets_.clear();
      if (onChange) onChange();
    }
    return;
  }
  for (const SessionRecord& record : sessions) {
    if (!isAgent(record.source) || !record.turnStartedAt) continue;
    const std::string key = record.key();
    const double turn = *record.turnStartedAt;
    auto seen = seenTurn_.find(key);
    if (isRunning(record.state) && turn >= started_ - 1 &&
        (seen == seenTurn_.end() || seen->second != turn)) {
      seenTurn_[key] = turn;
      baselines_[key] = startBaseline(*gitPath, record.cwd, turn);
      seen = seenTurn_.find(key);
    }
    if (record.state != SessionState::done || seen == seenTurn_.end() || seen->second != turn)
      continue;
    auto summarized = summarized_.find(key);
    auto job = baselines_.find(key);
    if ((summarized != summarized_.end() && summarized->second == turn) || job == baselines_.end())
      continue;
    summarized_[key] = turn;
    startSummary(job->second, record, *gitPath);
  }
  expire(now);
}

bool ChangeMonitor::runAside(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::system_error&) {
    return false;
  }
  ++running_;
  return true;
}

std::shared_ptr<ChangeMonitor::BaselineJob> ChangeMonitor::startBaseline(const std::string& gitPath,
                                                                         const std::string& cwd,
                                                                         double turn) {
  auto job = std::make_shared<BaselineJob>();
  const bool started = runAside([poster = loop_.poster(), life = std::weak_ptr<int>(life_), this,
                                 job, gitPath, cwd, turn, temporary = options_.temporaryDirectory] {
    std::optional<Baseline> result = baseline(gitPath, cwd, turn, temporary);
    poster->post([life, this, job, result = std::move(result)] {
      job->finished = true;
      job->result = result;
      if (!life.lock()) return;
      --running_;
      std::vector<std::function<void(const std::optional<Baseline>&)>> waiters;
      waiters.swap(job->waiters);
      for (auto& waiter : waiters) waiter(job->result);
    });
  });
  if (!started) job->finished = true;
  return job;
}

void ChangeMonitor::startSummary(const std::shared_ptr<BaselineJob>& job,
                                 const SessionRecord& agent, const std::string& gitPath) {
  auto proceed = [life = std::weak_ptr<int>(life_), this, agent, gitPath,
                  turn = *agent.turnStartedAt](const std::optional<Baseline>& from) {
    if (!life.lock() || !from || from->turn != turn) return;
    finish(agent, *from, gitPath);
  };
  if (job->finished) {
    proceed(job->result);
  } else {
    job->waiters.push_back(std::move(proceed));
  }
}

void ChangeMonitor::finish(const SessionRecord& agent, const Baseline& from,
                           const std::string& gitPath) {
  runAside([poster = loop_.poster(), life = std::weak_ptr<int>(life_), this, agent, from, gitPath,
            temporary = options_.temporaryDirectory] {
    std::optional<ChangeSet> set;
    const std::optional<std::string> end = tree(gitPath, from.repo, temporary);
    if (end && *end != from.tree) {
      const auto diff =
          git(gitPath, {"diff", "--numstat", "-z", "-M", from.tree, *end}, from.repo, {}, 20);
      if (accepted(diff)) {
        std::vector<FileChange> files = GitChanges::parseNumstat(diff->output);
        if (!files.empty()) set = ChangeSet{from.repo, from.tree, *end, std::move(files)};
      }
    }
    poster->post([life, this, agent, set = std::move(set)]() mutable {
      if (!life.lock()) return;
      --running_;
      if (set) publish(agent, std::move(*set));
    });
  });
}

void ChangeMonitor::publish(const SessionRecord& agent, ChangeSet set) {
  SessionRecord record(Source::git, "changes-" + agent.key(), set.repo, loop_.now());
  record.state = SessionState::done;
  record.tool = "Changes";
  const auto count = static_cast<long long>(set.files.size());
  const std::string files = count == 1 ? tr("1 file") : tr("%lld files", count);
  record.summary =
      files + " \u00b7 +" + std::to_string(set.added()) + " \u2212" + std::to_string(set.removed());
  record.detail = std::string(displayName(agent.source)) + " \u00b7 " + agent.projectName();
  record.lastEvent = std::string(rawValue(agent.source));

  const std::string id = record.sessionID;
  std::erase_if(records_, [&](const SessionRecord& old) { return old.sessionID == id; });
  records_.push_back(std::move(record));
  sets_[id] = std::move(set);
  if (onChange) onChange();
}

void ChangeMonitor::expire(double now) {
  std::vector<SessionRecord> kept;
  for (const SessionRecord& record : records_)
    if (now - record.stateSince < recordLifetime) kept.push_back(record);
  if (kept.size() == records_.size()) return;
  records_ = std::move(kept);
  std::erase_if(sets_, [&](const auto& entry) {
    return std::none_of(records_.begin(), records_.end(), [&](const SessionRecord& record) {
      return record.sessionID == entry.first;
    });
  });
  if (onChange) onChange();
}

std::optional<ChangeMonitor::Baseline> ChangeMonitor::baseline(const std::string& gitPath,
                                                               const std::string& cwd, double turn,
                                                               const fs::path& temporaryDirectory) {
  if (cwd.empty()) return std::nullopt;
  const auto top = git(gitPath, {"rev-parse", "--show-toplevel"}, cwd, {}, 5);
  if (!accepted(top)) return std::nullopt;
  std::string repo(Text::trimmed(top->output));
  if (repo.empty()) return std::nullopt;
  std::optional<std::string> id = tree(gitPath, repo, temporaryDirectory);
  if (!id) return std::nullopt;
  return Baseline{turn, std::move(repo), std::move(*id)};
}

std::optional<std::string> ChangeMonitor::tree(const std::string& gitPath, const std::string& repo,
                                               const fs::path& temporaryDirectory) {
  const auto directory = git(gitPath, {"rev-parse", "--absolute-git-dir"}, repo, {}, 5);
  if (!accepted(directory)) return std::nullopt;
  const fs::path gitDirectory{std::string(Text::trimmed(directory->output))};

  const TemporaryIndex index(temporaryDirectory / ("tobrisk-index-" + HookRelay::randomUUID()));
  // Starting from the user's index lets git reuse its file stats instead of hashing every file.
  // Only an absolute git directory is trusted, so nothing is read relative to the app's folder.
  if (gitDirectory.is_absolute()) {
    std::error_code error;
    const fs::path userIndex = gitDirectory / "index";
    if (fs::exists(userIndex, error) && !fs::copy_file(userIndex, index.path(), error)) {
      // A half-written copy would make staging fail; git starts from an empty index instead.
      fs::remove(index.path(), error);
    } else if (fs::exists(index.path(), error)) {
      // git trusts an entry's file stats only when the file's time is older than the index's own:
      // a copy with a time of now would hide an edit made in the second the index was written
      // (same size, same whole second), so the copy keeps the user's index time.
      const fs::file_time_type written = fs::last_write_time(userIndex, error);
      if (!error) fs::last_write_time(index.path(), written, error);
      if (error) fs::remove(index.path(), error);
    }
  }

  const auto untracked = git(gitPath, {"ls-files", "-o", "--exclude-standard", "-z"}, repo, {}, 20);
  const bool tooMany = untracked && countEntries(untracked->output) > untrackedLimit;
  const Shell::Environment env{{"GIT_INDEX_FILE", index.path().string()}};
  if (!accepted(git(gitPath, {"add", tooMany ? "-u" : "-A"}, repo, env, 30))) return std::nullopt;
  const auto written = git(gitPath, {"write-tree"}, repo, env, 20);
  if (!accepted(written)) return std::nullopt;
  std::string id(Text::trimmed(written->output));
  if (id.size() < 40) return std::nullopt;
  return id;
}

}  // namespace tobrisk
