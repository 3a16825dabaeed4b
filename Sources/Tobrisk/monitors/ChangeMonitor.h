#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "activity/ChangeSet.h"
#include "session/SessionRecord.h"
#include "platform/MainLoop.h"

namespace tobrisk {

// What each agent turn changed in its repository. At a turn's start and at its end the whole
// working tree is written as a git tree object through a temporary index, so the user's index,
// branch and files are never touched; git then compares the two trees. The results are change
// records (source git, tool "Changes") and their change sets. No timer: the island's refresh
// drives it through observe(). Main thread only; the snapshots run on worker threads. The loop
// must outlive the monitor; a snapshot still running when the monitor goes ends without effect.
class ChangeMonitor final {
 public:
  // Where the monitor looks for git and keeps its temporary index files.
  struct Options {
    std::vector<std::filesystem::path> searchFolders;  // as Shell::find() takes them
    std::filesystem::path temporaryDirectory;          // the user's temporary directory
  };
  // How long a change record is shown after its summary was made.
  static constexpr double recordLifetime = 1800;
  // Past this many untracked, not ignored files the snapshot leaves untracked files out.
  static constexpr std::size_t untrackedLimit = 2000;

  // Git from Shell::searchFolders(), temporary files in $TMPDIR (else /tmp).
  explicit ChangeMonitor(MainLoop& loop);
  ChangeMonitor(MainLoop& loop, Options options);
  ChangeMonitor(const ChangeMonitor&) = delete;
  ChangeMonitor& operator=(const ChangeMonitor&) = delete;
  ~ChangeMonitor();

  // One refresh: every session record the session monitor holds, the changeSummary setting and
  // the time. Takes a baseline when an agent's turn is first seen running and starts the summary
  // when that turn is seen done; drops records past their lifetime. Off (or without git) it only
  // clears the records. Starting a job never calls onChange; a published summary does.
  void observe(const std::vector<SessionRecord>& sessions, bool enabled, double now);

  // The change records, at most one per agent record, in the order they were published.
  const std::vector<SessionRecord>& records() const { return records_; }
  // The change set of each change record, under the record's session id.
  const std::map<std::string, ChangeSet>& sets() const { return sets_; }
  // Called after records() and sets() changed; set by start-up.
  std::function<void()> onChange;

  double started() const { return started_; }
  // Snapshots or summaries still running.
  bool busy() const { return running_ > 0; }

 private:
  struct Baseline {
    double turn = 0;
    std::string repo;  // the work tree's top level
    std::string tree;  // the tree id at the turn's start
  };
  // A baseline job whose result stays readable after it finished. Main thread only.
  struct BaselineJob {
    bool finished = false;
    std::optional<Baseline> result;
    std::vector<std::function<void(const std::optional<Baseline>&)>> waiters;
  };

  // The snapshots, run on a worker thread; they touch no monitor state. `git` is the executable.
  static std::optional<Baseline> baseline(const std::string& git, const std::string& cwd,
                                          double turn,
                                          const std::filesystem::path& temporaryDirectory);
  static std::optional<std::string> tree(const std::string& git, const std::string& repo,
                                         const std::filesystem::path& temporaryDirectory);

  // Runs work on a thread of its own, counted in running_; false when no thread could be made.
  bool runAside(std::function<void()> work);

  std::shared_ptr<BaselineJob> startBaseline(const std::string& git, const std::string& cwd,
                                             double turn);
  void startSummary(const std::shared_ptr<BaselineJob>& job, const SessionRecord& agent,
                    const std::string& git);
  void finish(const SessionRecord& agent, const Baseline& from, const std::string& git);
  void publish(const SessionRecord& agent, ChangeSet set);
  void expire(double now);

  MainLoop& loop_;
  Options options_;
  std::vector<SessionRecord> records_;
  std::map<std::string, ChangeSet> sets_;
  double started_ = 0;
  std::map<std::string, double> seenTurn_;
  std::map<std::string, std::shared_ptr<BaselineJob>> baselines_;
  std::map<std::string, double> summarized_;
  int running_ = 0;
  // Work posted back from a worker runs only while the monitor lives.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace tobrisk
