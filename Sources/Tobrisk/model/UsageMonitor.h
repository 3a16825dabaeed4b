#pragma once

#include "model/StandInMonitor.h"

namespace tobrisk {

// Stand-in until the real monitor lands: the agents' usage limits.
class UsageMonitor final : public StandInMonitor {
 public:
  void configure(bool enabled, bool codex, bool claude, bool grok) {
    ++configurations_;
    enabled_ = enabled;
    codex_ = codex;
    claude_ = claude;
    grok_ = grok;
  }
  bool enabled() const { return enabled_; }

 private:
  bool enabled_ = false;
  bool codex_ = false, claude_ = false, grok_ = false;
};

}  // namespace tobrisk
