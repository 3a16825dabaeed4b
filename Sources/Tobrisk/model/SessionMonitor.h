#pragma once

#include <functional>
#include <vector>

#include "SessionRecord.h"
#include "SessionStore.h"
#include "platform/MainLoop.h"

namespace tobrisk {

// Stand-in until the session monitor lands: start() makes the sessions folder and loads the live
// records once; nothing watches the folder yet and nothing is pruned.
class SessionMonitor {
 public:
  explicit SessionMonitor(MainLoop& loop) : loop_(loop) {}

  // Live records, sorted by key.
  const std::vector<SessionRecord>& records() const { return records_; }
  std::function<void()> onChange;

  bool hasActiveSessions() const;
  void start();
  void reload(double now);

 private:
  MainLoop& loop_;
  std::vector<SessionRecord> records_;
  SessionStore::LoadCache cache_;
};

}  // namespace tobrisk
