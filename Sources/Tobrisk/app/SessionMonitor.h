#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "session/SessionRecord.h"
#include "session/SessionStore.h"
#include "platform/DatagramListener.h"
#include "platform/FolderWatcher.h"
#include "platform/MainLoop.h"

namespace tobrisk {

// The app's only reader of the session record files and their only deleter. It reloads the records
// when the sessions folder changes (inotify), when a writer announces a change (the datagram on
// notify.sock), after the machine wakes, and whenever the island asks; prunes records whose
// session is over; and publishes the live ones sorted by key. Main thread only; the loop must
// outlive it.
class SessionMonitor {
 public:
  // What the monitor asks of the machine besides files and processes, so tests can play sleep.
  struct Environment {
    // Seconds the machine has spent suspended since boot: CLOCK_BOOTTIME - CLOCK_MONOTONIC.
    std::function<double()> suspendedSeconds;
    // Starts telling `woke` about each wake from sleep and returns what keeps that going; null
    // when the platform cannot (no logind). The monitor then notices sleep as a jump of the
    // suspended time between two reloads.
    std::function<std::shared_ptr<void>(std::function<void()> woke)> watchSleep;

    static Environment system();
  };

  // Bursts of changes within this many seconds become one reload.
  static constexpr double coalesceSeconds = 0.02;
  // A dead or ended record's file goes once it has not been written for this long.
  static constexpr double deadRetention = 600;
  // An idle record's file goes once it has not been written for this long, process or not.
  static constexpr double idleRetention = 86400;
  // Temporary and lock files left by killed writers go once they are this old; the folder is
  // looked through for them at most once per leftoverSweepInterval.
  static constexpr double leftoverAge = 86400;
  static constexpr double leftoverSweepInterval = 3600;
  // Between two reloads the machine slept at least this long: treated as a wake.
  static constexpr double sleepJump = 1.0;
  // The system's sleep notices are listened for this many seconds after start.
  static constexpr double sleepWatchDelay = 1.0;

  explicit SessionMonitor(MainLoop& loop, Environment environment = Environment::system());
  SessionMonitor(const SessionMonitor&) = delete;
  SessionMonitor& operator=(const SessionMonitor&) = delete;
  ~SessionMonitor();

  // The live records, sorted by key.
  const std::vector<SessionRecord>& records() const { return records_; }
  // Per source, the newest updatedAt ever published; entries only move forward.
  const std::map<Source, double>& lastEventAt() const { return lastEventAt_; }
  // Record files found unsupported or corrupt; only grows for the life of the process.
  const std::set<std::filesystem::path>& problemFiles() const { return problemFiles_; }
  // Called at the end of every reload, changed or not.
  std::function<void()> onChange;

  // Any record working, awaiting, compacting, failed or done.
  bool hasActiveSessions() const;

  // Creates the sessions folder, starts the watcher, the announcement socket and the sleep
  // watch, then reloads. Called once, after onChange is set.
  void start();
  // On quit: stops listening for announcements and removes their socket file.
  void stop();
  // Loads, prunes and publishes; `now` is the current time.
  void reload(double now);
  // The machine woke: every process is checked again, and the records are reloaded at once.
  void woke();

  // The sessions folder the monitor reads.
  static std::filesystem::path folder();

  // Whether the watcher and the announcement socket are running (start() may fail to make them).
  bool isWatchingFolder() const { return watcher_ != nullptr; }
  bool isListening() const { return listener_.has_value(); }
  bool hasSleepWatch() const { return sleepWatch_ != nullptr; }

 private:
  void watchDirectory();
  // Notes what the folder watcher reports: the record files it names, or that a full listing is
  // needed (the folder itself changed, or the kernel dropped events).
  void changed(const std::vector<std::filesystem::path>& paths);
  // The records as the folder holds them now, re-reading only what the watcher named when it
  // can vouch for the rest.
  std::shared_ptr<const SessionStore::Snapshot> load(const std::filesystem::path& sessions);
  void listen();
  void scheduleReload();
  // Whether the record's process is gone, asking the kernel at most every 5 s (30 s for quiet
  // states) unless the record was written since the last check.
  bool isDead(const SessionRecord& record, double now);

  MainLoop& loop_;
  Environment environment_;

  std::vector<SessionRecord> records_;
  std::map<Source, double> lastEventAt_;
  std::set<std::filesystem::path> problemFiles_;
  std::unique_ptr<FolderWatcher> watcher_;
  std::optional<DatagramListener> listener_;
  Cancellable listening_;
  std::unordered_map<std::string, double> lastLiveness_;
  std::unordered_set<std::string> deadKeys_;
  Cancellable reloadScheduled_;
  SessionStore::LoadCache cache_;
  // What the last reload published from: the snapshot, and which of its results were live.
  std::shared_ptr<const SessionStore::Snapshot> snapshot_;
  std::vector<const SessionRecord*> published_;
  // Record files the watcher named since the last reload; whether the next reload lists the whole
  // folder anyway (the first, and after a wake); whether the watcher's names can still be trusted.
  std::vector<std::string> changedNames_;
  bool fullListing_ = true;
  bool namesTrusted_ = true;
  bool inReload_ = false;
  std::optional<double> lastSuspended_;
  std::optional<double> leftoversSweptAt_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  std::shared_ptr<void> sleepWatch_;
  Cancellable sleepWatchStart_;
};

}  // namespace tobrisk
