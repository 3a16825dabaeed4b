#include "model/SessionMonitor.h"

#include <algorithm>

#include "TobriskPaths.h"

namespace tobrisk {

bool SessionMonitor::hasActiveSessions() const {
  return std::any_of(records_.begin(), records_.end(), [](const SessionRecord& record) {
    return record.state != SessionState::idle && record.state != SessionState::ended;
  });
}

void SessionMonitor::start() {
  try {
    TobriskPaths::ensureDirectory(TobriskPaths::sessionsDirectory());
  } catch (const std::exception&) {
  }
  reload(loop_.now());
}

void SessionMonitor::reload(double /*now*/) {
  std::vector<SessionRecord> live;
  for (const SessionStore::LoadResult& result :
       SessionStore::loadAll(TobriskPaths::sessionsDirectory(), cache_)) {
    if (result.record && result.record->state != SessionState::ended)
      live.push_back(*result.record);
  }
  std::stable_sort(live.begin(), live.end(), [](const SessionRecord& a, const SessionRecord& b) {
    return a.key() < b.key();
  });
  if (live != records_) records_ = std::move(live);
  if (onChange) onChange();
}

}  // namespace tobrisk
