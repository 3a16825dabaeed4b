#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "session/SessionRecord.h"
#include "activity/XcodeActivity.h"
#include "monitors/FSWatcher.h"
#include "platform/MainLoop.h"

namespace tobrisk {

// Xcode builds and test runs that fail, or succeed after a while, as one record per project. It
// watches DerivedData and re-reads only the log-store manifests that changed; runs that were
// already there when watching began are never announced. Without a DerivedData folder it does
// nothing. Main thread only; the loop must outlive it.
class XcodeMonitor final {
 public:
  // A burst of file events becomes one scan this long after the last event.
  static constexpr double debounceDelay = 1.0;
  // Successful runs shorter than this are not worth a record.
  static constexpr double minimumSuccess = 5.0;
  // A run found later than this after it stopped is stale news.
  static constexpr double freshness = 120;
  static constexpr double recordLifetime = 21600;

  // Manifest path to its modification time in nanoseconds since 1970.
  using Dates = std::map<std::string, std::int64_t>;

  // What one DerivedData folder holds.
  struct Found {
    std::string project;
    std::optional<std::string> workspace;  // the workspace or project path Xcode recorded
    std::vector<XcodeActivity> activities;
  };
  struct Reading {
    std::vector<Found> found;
    Dates dates;  // every manifest that exists, changed or not
  };

  explicit XcodeMonitor(MainLoop& loop);
  XcodeMonitor(const XcodeMonitor&) = delete;
  XcodeMonitor& operator=(const XcodeMonitor&) = delete;
  // Waits for a read in flight.
  ~XcodeMonitor();

  // Sorted by key.
  const std::vector<SessionRecord>& records() const { return records_; }
  // Called on the main thread whenever the records change; set by start-up.
  std::function<void()> onChange;

  // Enabling scans and watches DerivedData when it exists (a folder made later is seen at the
  // next call); disabling, or a missing folder, forgets everything seen and drops the records.
  void configure(bool enabled);

  // Files only, no state: the manifests of `derivedData` newer than `since`, read off the main
  // thread. Unreadable folders and files contribute nothing.
  static Reading read(const std::filesystem::path& derivedData, const Dates& since);
  // The record of one run of the project; the workspace, when known, names it.
  static SessionRecord record(const XcodeActivity& activity, const std::string& project,
                              const std::optional<std::string>& workspace);
  static std::string summary(const XcodeActivity& activity);
  // "xcode-" and the first 4 bytes of the SHA-256 digest of the identity, in lower-case hex.
  static std::string sessionID(std::string_view identity);

  bool enabled() const { return enabled_; }
  bool isWatching() const { return watcher_ && watcher_->isRunning(); }
  bool scanning() const { return scanning_; }
  bool baselined() const { return baselined_; }
  // How often configure() was called, so start-up's wiring can be checked.
  int configurations() const { return configurations_; }

 private:
  void schedule();
  void scan();
  void finish(Reading reading);
  void publish();

  MainLoop& loop_;
  std::vector<SessionRecord> records_;
  std::unique_ptr<FSWatcher> watcher_;
  Cancellable debounce_;
  bool scanning_ = false;
  std::set<std::string> known_;
  Dates modified_;
  bool baselined_ = false;
  std::map<std::string, SessionRecord> perProject_;

  bool enabled_ = false;
  int configurations_ = 0;
  std::filesystem::path derivedData_;
  // Bumped by every reset, so a read that began before it cannot refill what was forgotten.
  std::uint64_t generation_ = 0;
  std::thread reader_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace tobrisk
