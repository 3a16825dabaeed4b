#pragma once

#include "model/StandInMonitor.h"

namespace tobrisk {

// Stand-in until the real monitor lands: Xcode builds and tests.
class XcodeMonitor final : public StandInMonitor {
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
