#pragma once

#include <functional>

#include "model/Preferences.h"

namespace tobrisk {

// Stand-in until the approval server lands: it does not listen, so the relay finds no app and
// the agent asks in its own terminal.
class ApprovalCenter {
 public:
  explicit ApprovalCenter(Preferences& prefs) : prefs_(prefs) {}

  std::function<void()> onChange;
  void start() { started_ = true; }
  bool started() const { return started_; }

 private:
  [[maybe_unused]] Preferences& prefs_;
  bool started_ = false;
};

}  // namespace tobrisk
