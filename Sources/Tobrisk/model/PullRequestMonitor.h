#pragma once

#include "model/StandInMonitor.h"

namespace tobrisk {

// Stand-in until the real monitor lands: pull-request notifications.
class PullRequestMonitor final : public StandInMonitor {
 public:
  void configure(bool enabled) {
    ++configurations_;
    enabled_ = enabled;
  }
  bool enabled() const { return enabled_; }

 private:
  bool enabled_ = false;
};

}  // namespace tobrisk
