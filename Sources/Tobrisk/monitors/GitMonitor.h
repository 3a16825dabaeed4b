#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "activity/GitEventClassifier.h"
#include "activity/GitWorkInProgress.h"
#include "session/SessionRecord.h"
#include "monitors/FSWatcher.h"
#include "app/ObserverList.h"
#include "platform/MainLoop.h"

namespace tobrisk {

// The watched repositories: every minute each one's branch, uncommitted count and newest CI run
// (through `gh` and the user's own login), published as CI records; and, on file events in their
// git folders, the git operations that finished and the merges, rebases, cherry-picks and reverts
// stopped on conflicts. Main thread only; git and gh run on worker threads. The loop must outlive
// the monitor; work still running when the monitor goes ends without effect.
class GitMonitor final {
 public:
  // One watched repository's row for the settings.
  struct RepoStatus {
    std::string path;
    std::optional<std::string> branch = std::nullopt;        // "HEAD" when detached
    std::optional<std::int64_t> uncommitted = std::nullopt;  // entries of git's porcelain status
    std::optional<std::string> ci = std::nullopt;     // the newest run's status, or conclusion
    std::optional<std::string> error = std::nullopt;  // "git not found", "Not a git repository"
    bool operator==(const RepoStatus&) const = default;
  };
  // An unfinished operation with conflicted files, and when it was first seen so.
  struct Conflict {
    GitWorkInProgress op;
    std::int64_t files;
    double since;
    bool operator==(const Conflict&) const = default;
  };
  // The folders git and gh are looked for in, read at the start of each poll and check.
  using ToolFolders = std::function<std::vector<std::filesystem::path>()>;

  static constexpr double pollInterval = 60;
  static constexpr double pollTolerance = 10;
  static constexpr double gitTimeout = 8;
  static constexpr double ghTimeout = 15;
  // The quiet time after the last event batch before an operation check.
  static constexpr double quietTime = 0.4;
  // An operation record goes at the first check this long after it was made.
  static constexpr double operationLifetime = 120;
  // A pass is shown for less than this after it was first seen.
  static constexpr double passedLifetime = 30;
  // A failed run older than this, met with no earlier outcome for its folder, is not shown.
  static constexpr double staleFailureAge = 21600;

  explicit GitMonitor(MainLoop& loop, ToolFolders toolFolders = defaultToolFolders());
  GitMonitor(const GitMonitor&) = delete;
  GitMonitor& operator=(const GitMonitor&) = delete;
  ~GitMonitor();

  // Starts, restarts or stops the monitor: `paths` are taken as they come while enabled, the list
  // is empty while not. Polls at once and starts the watcher when there are folders.
  void configure(bool enabled, std::vector<std::string> paths);
  // One poll unless one is in flight or there are no folders.
  void poll();

  // Sorted by key.
  const std::vector<SessionRecord>& records() const { return records_; }
  // One row per configured folder, in order.
  const std::vector<RepoStatus>& repos() const { return repos_; }
  // Called after records() changed; set by start-up.
  std::function<void()> onChange;
  // Called after repos() changed, for the settings window.
  [[nodiscard]] Cancellable observeRepos(std::function<void()> observer) {
    return reposObservers_.add(std::move(observer));
  }

  bool enabled() const { return enabled_; }
  const std::vector<std::string>& paths() const { return paths_; }
  // How often configure() was called, so start-up's wiring can be checked.
  int configurations() const { return configurations_; }
  // A poll, an operation check or a baseline snapshot is running.
  bool busy() const { return polling_ || snapshotting_ || baselines_ > 0; }
  bool isWatching() const { return watcher_ && watcher_->isRunning(); }
  // An operation check waits for its quiet time.
  bool checkPending() const { return debounce_.pending(); }
  const std::map<std::string, GitSnapshot>& snapshots() const { return snapshots_; }
  const std::map<std::string, Conflict>& conflicts() const { return conflicts_; }

  // The work tree's git folder: ".git" itself, or where a ".git" file's "gitdir:" line points
  // (relative to the work tree); nothing otherwise.
  static std::optional<std::filesystem::path> gitDirectory(const std::filesystem::path& folder);
  // `prefix` and the first 4 bytes of the SHA-256 digest of the path, in lower-case hex.
  static std::string folderID(std::string_view prefix, std::string_view path);
  static ToolFolders defaultToolFolders();

 private:
  struct Run {
    std::int64_t databaseId = 0;
    std::string status;
    std::optional<std::string> conclusion;
    std::optional<std::string> workflowName;
    std::optional<std::string> displayTitle;
    std::optional<std::string> url;
    std::optional<double> updatedAt;
  };
  struct Inspected {
    RepoStatus status;
    std::optional<Run> run;
  };
  struct Seen {
    std::int64_t id;
    double since;
  };
  struct Checked {
    std::map<std::string, GitSnapshot> snapshots;
    std::map<std::string, std::pair<GitWorkInProgress, std::int64_t>> conflicts;
  };
  using Folders = std::vector<std::filesystem::path>;

  // Run away from the main thread; they touch no monitor state.
  static Inspected inspect(const std::string& path, const Folders& tools);
  static std::optional<Run> decodeRun(std::string_view output);
  static GitSnapshot snapshot(const std::string& path, const Folders& tools);
  static std::optional<std::pair<GitWorkInProgress, std::int64_t>> conflict(const std::string& path,
                                                                            const Folders& tools);

  std::optional<SessionRecord> record(const RepoStatus& status, const Run& run, double now);
  SessionRecord opRecord(const std::string& path, const GitEvent& event,
                         const std::optional<std::string>& branch, double now) const;
  SessionRecord conflictRecord(const std::string& path, const Conflict& conflict) const;
  void publish();
  void setRepos(std::vector<RepoStatus> repos);

  void startWatching();
  void scheduleSnapshot();
  void checkOperations();
  void applyCheck(const std::vector<std::string>& checked, Checked found);

  // Runs `work` on a worker thread and `done` with its result on the main loop while the monitor
  // lives. False when no thread could be started.
  template <typename Result>
  bool aside(std::function<Result()> work, std::function<void(Result)> done);

  MainLoop& loop_;
  ToolFolders toolFolders_;
  bool enabled_ = false;
  int configurations_ = 0;

  std::vector<SessionRecord> records_;
  std::vector<RepoStatus> repos_;
  ObserverList<> reposObservers_;
  std::vector<std::string> paths_;
  Cancellable timer_;
  bool polling_ = false;
  std::map<std::string, std::string> lastConclusion_;
  std::map<std::string, Seen> seenRun_;
  std::map<std::string, double> greenAt_;
  // Per folder, the id of an old failure kept hidden since it was first met.
  std::map<std::string, std::int64_t> staleRun_;
  std::map<std::string, SessionRecord> perRepo_;

  std::map<std::string, SessionRecord> opRecords_;
  std::map<std::string, Conflict> conflicts_;
  std::map<std::string, GitSnapshot> snapshots_;
  std::unique_ptr<FSWatcher> watcher_;
  Cancellable debounce_;
  bool snapshotting_ = false;
  int baselines_ = 0;

  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace tobrisk
