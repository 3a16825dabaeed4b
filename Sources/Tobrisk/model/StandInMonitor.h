#pragma once

#include <functional>
#include <vector>

#include "SessionRecord.h"

namespace tobrisk {

// The part every activity monitor shows the island: its records and a change callback. Monitors
// not built yet are stand-ins made of this alone; each real monitor replaces its stand-in's file
// with the same name, members and configure().
class StandInMonitor {
 public:
  const std::vector<SessionRecord>& records() const { return records_; }
  // Called on the main thread whenever the records change; set by start-up.
  std::function<void()> onChange;
  // How often configure() was called, so start-up's wiring can be checked.
  int configurations() const { return configurations_; }

 protected:
  std::vector<SessionRecord> records_;
  int configurations_ = 0;
};

}  // namespace tobrisk
