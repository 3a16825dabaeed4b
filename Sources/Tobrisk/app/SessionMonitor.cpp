#include "app/SessionMonitor.h"

#include <time.h>

#include <algorithm>

#include "session/ProcessInspector.h"
#include "session/TobriskPaths.h"
#include "app/RecordList.h"
#include "platform/SleepWatcher.h"

namespace tobrisk {

namespace {

double clockSeconds(clockid_t clock) {
  timespec t{};
  ::clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

bool isBusy(SessionState state) {
  return state == SessionState::working || state == SessionState::awaiting ||
         state == SessionState::compacting;
}

}  // namespace

SessionMonitor::Environment SessionMonitor::Environment::system() {
  Environment environment;
  environment.suspendedSeconds = [] {
    // Read back to back: the difference only grows while the machine sleeps.
    const double monotonic = clockSeconds(CLOCK_MONOTONIC);
    return clockSeconds(CLOCK_BOOTTIME) - monotonic;
  };
  environment.watchSleep = [](std::function<void()> woke) -> std::shared_ptr<void> {
    return SleepWatcher::make(std::move(woke));
  };
  return environment;
}

SessionMonitor::SessionMonitor(MainLoop& loop, Environment environment)
    : loop_(loop), environment_(std::move(environment)) {}

SessionMonitor::~SessionMonitor() {
  sleepWatch_.reset();
  listening_.cancel();
  reloadScheduled_.cancel();
}

std::filesystem::path SessionMonitor::folder() { return TobriskPaths::sessionsDirectory(); }

bool SessionMonitor::hasActiveSessions() const {
  return std::any_of(records_.begin(), records_.end(), [](const SessionRecord& record) {
    return record.state != SessionState::idle && record.state != SessionState::ended;
  });
}

void SessionMonitor::start() {
  try {
    TobriskPaths::ensureDirectory(folder());
  } catch (const std::exception&) {
    // Reloads simply find no records.
  }
  watchDirectory();
  listen();
  if (environment_.watchSleep) {
    // The system bus's round trips wait until the island is up: a wake-up this early has
    // nothing to catch up on.
    sleepWatchStart_ = loop_.after(sleepWatchDelay, [life = std::weak_ptr<int>(life_), this] {
      if (!life.lock()) return;
      sleepWatch_ = environment_.watchSleep([life = std::weak_ptr<int>(life_), this] {
        if (life.lock()) woke();
      });
    });
  }
  reload(loop_.now());
}

void SessionMonitor::stop() {
  listening_.cancel();
  if (listener_) listener_->close();
  listener_.reset();
}

void SessionMonitor::watchDirectory() {
  // Not re-armed when the folder itself goes: the announcement and the ticks still reload.
  watcher_ = FolderWatcher::watch(loop_, folder(), {},
                                  [this](const std::vector<std::filesystem::path>& paths) {
                                    changed(paths);
                                  });
}

void SessionMonitor::changed(const std::vector<std::filesystem::path>& paths) {
  const std::filesystem::path sessions = folder();
  for (const std::filesystem::path& path : paths) {
    if (path.has_filename() && path.parent_path() == sessions) {
      changedNames_.push_back(path.filename().native());
    } else {
      // The folder itself went (a watch on a moved folder follows it away), or the kernel dropped
      // events: the watcher vouches for nothing any more.
      namesTrusted_ = false;
    }
  }
  // A reload reading the watcher's queue takes these in itself.
  if (!inReload_) scheduleReload();
}

std::shared_ptr<const SessionStore::Snapshot> SessionMonitor::load(
    const std::filesystem::path& sessions) {
  if (watcher_) {
    inReload_ = true;
    watcher_->poll();
    inReload_ = false;
  }
  // The watcher vouches for every file it did not name only while it watches the folder, has
  // dropped nothing, and a full listing was made with it watching.
  const bool full = fullListing_ || !namesTrusted_ || !watcher_ || watcher_->watchCount() == 0;
  std::vector<std::string> names = std::move(changedNames_);
  changedNames_.clear();
  fullListing_ = false;
  if (full) return SessionStore::loadSnapshot(sessions, cache_);
  return SessionStore::loadSnapshot(sessions, cache_, names);
}

void SessionMonitor::listen() {
  listener_ = DatagramListener::bind(TobriskPaths::notifySocket());
  if (!listener_) return;
  listening_ = loop_.whenReadable(listener_->fd(), [this] {
    listener_->drain();
    scheduleReload();
  });
}

void SessionMonitor::scheduleReload() {
  if (reloadScheduled_.pending()) return;
  reloadScheduled_ = loop_.after(coalesceSeconds, [this] { reload(loop_.now()); });
}

void SessionMonitor::woke() {
  lastLiveness_.clear();
  fullListing_ = true;
  reload(loop_.now());
}

void SessionMonitor::reload(double now) {
  if (!sleepWatch_ && environment_.suspendedSeconds) {
    const double suspended = environment_.suspendedSeconds();
    if (lastSuspended_ && suspended - *lastSuspended_ >= sleepJump) lastLiveness_.clear();
    lastSuspended_ = suspended;
  }

  const std::filesystem::path sessions = folder();
  std::shared_ptr<const SessionStore::Snapshot> snapshot = load(sessions);
  // The same generation is the same results: what they held is known already.
  const bool fresh = !snapshot_ || snapshot->generation != snapshot_->generation;
  // Problems only grow, so a snapshot seen before adds none.
  if (fresh) {
    std::set<std::filesystem::path> problems = problemFiles_;
    for (const std::shared_ptr<const SessionStore::LoadResult>& result : snapshot->results) {
      if (result->kind != SessionStore::LoadResult::Kind::ok || !result->record)
        problems.insert(result->location);
    }
    if (problems != problemFiles_) problemFiles_ = std::move(problems);
  }

  std::vector<const SessionRecord*> live;
  for (const std::shared_ptr<const SessionStore::LoadResult>& result : snapshot->results) {
    if (result->kind != SessionStore::LoadResult::Kind::ok || !result->record) continue;
    const SessionRecord& record = *result->record;
    const bool dead = record.state == SessionState::ended || isDead(record, now);
    const double age = now - record.updatedAt;
    if ((dead && age > deadRetention) ||
        (record.state == SessionState::idle && age > idleRetention)) {
      SessionStore::remove(record, sessions);
      continue;
    }
    if (dead) continue;
    auto last = lastEventAt_.find(record.source);
    if (last == lastEventAt_.end()) {
      lastEventAt_.emplace(record.source, record.updatedAt);
    } else if (last->second < record.updatedAt) {
      last->second = record.updatedAt;
    }
    live.push_back(&record);
  }
  // The same snapshot and the same live records: what is published stands, uncopied.
  if (fresh || live != published_) {
    std::vector<SessionRecord> records;
    records.reserve(live.size());
    for (const SessionRecord* record : live) records.push_back(*record);
    replaceSortedByKey(records_, std::move(records));
    snapshot_ = std::move(snapshot);
    published_ = std::move(live);
  }
  if (!leftoversSweptAt_ || now - *leftoversSweptAt_ >= leftoverSweepInterval) {
    SessionStore::removeLeftovers(sessions, now, leftoverAge);
    leftoversSweptAt_ = now;
  }
  if (onChange) onChange();
}

bool SessionMonitor::isDead(const SessionRecord& record, double now) {
  if (!record.pid) return false;
  const double interval = isBusy(record.state) ? 5.0 : 30.0;
  const std::string key = record.key();
  // The process id is part of the key, so a record that names a new process is never answered
  // from the old one's verdict.
  const std::string livenessKey = key + "#" + std::to_string(*record.pid);
  auto checked = lastLiveness_.find(key);
  if (checked != lastLiveness_.end() && now - checked->second < interval &&
      record.updatedAt < checked->second) {
    return deadKeys_.contains(livenessKey);
  }
  lastLiveness_[key] = now;
  const bool alive = ProcessInspector::isAlive(*record.pid, record.pidStartTime);
  if (alive) {
    deadKeys_.erase(livenessKey);
  } else {
    deadKeys_.insert(livenessKey);
  }
  return !alive;
}

}  // namespace tobrisk
