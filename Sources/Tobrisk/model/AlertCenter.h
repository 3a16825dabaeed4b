#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "AlertClient.h"
#include "AlertRequest.h"
#include "SessionRecord.h"
#include "platform/MainLoop.h"
#include "platform/UnixListener.h"

namespace tobrisk {

// Stand-in until the alert server lands: start() listens on the alert socket (mode 0600) and
// stop() removes it, as the real server does; connections are closed unanswered and no alert is
// shown yet.
class AlertCenter {
 public:
  explicit AlertCenter(MainLoop& loop) : loop_(loop) {}

  const std::vector<SessionRecord>& records() const { return records_; }
  std::function<void()> onChange;
  // Whether external alerts are accepted; start-up points it at the setting.
  std::function<bool()> isEnabled = [] { return true; };
  std::function<void(std::string)> showNotice;

  void start();
  // Closes the socket and removes its file.
  void stop();
  AlertOutcome post(const AlertRequest& request, double now);
  void clear();

  bool isListening() const { return listener_.has_value(); }

 private:
  MainLoop& loop_;
  std::vector<SessionRecord> records_;
  std::optional<UnixListener> listener_;
  Cancellable accepting_;
};

}  // namespace tobrisk
