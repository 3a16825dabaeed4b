#pragma once

#include "model/StandInMonitor.h"

namespace tobrisk {

// Stand-in until the real monitor lands: the clipboard card.
class ClipboardMonitor final : public StandInMonitor {
 public:
  // The real monitor also takes the clipboard it reads.
  void configure(bool enabled) {
    ++configurations_;
    enabled_ = enabled;
  }
  bool enabled() const { return enabled_; }

 private:
  bool enabled_ = false;
};

}  // namespace tobrisk
