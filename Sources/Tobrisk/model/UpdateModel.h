#pragma once

#include <functional>
#include <string>
#include <vector>

#include "SessionRecord.h"
#include "model/Preferences.h"

namespace tobrisk {

// Stand-in until the update model lands: no updater, no update item; start() and checkNow()
// only count their calls.
class UpdateModel {
 public:
  explicit UpdateModel(Preferences& prefs) : prefs_(prefs) {}

  const std::vector<SessionRecord>& records() const { return records_; }
  std::function<void()> onChange;
  std::function<void(std::string)> onNotice;
  std::function<void()> onReveal;

  void start() { ++starts_; }
  void checkNow() { ++checks_; }
  // Whether start() has created the updater whose automatic-download switch follows the setting.
  bool hasUpdater() const { return false; }
  void setAutomaticallyDownloads(bool) {}

  int starts() const { return starts_; }
  int checks() const { return checks_; }

 private:
  [[maybe_unused]] Preferences& prefs_;
  std::vector<SessionRecord> records_;
  int starts_ = 0;
  int checks_ = 0;
};

}  // namespace tobrisk
