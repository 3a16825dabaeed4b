#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "session/SessionRecord.h"
#include "activity/UsageTracker.h"
#include "activity/UsageWindow.h"
#include "platform/HttpClient.h"
#include "platform/MainLoop.h"

namespace tobrisk {

// Warns when an agent's usage-limit window crosses 80 or 95 per cent, is used up, or starts over
// after being used up. Windows come from the newest Codex session logs, Grok's billing service
// and Claude's usage service (the last two asked with the sign-in the agents keep in their own
// files); each change of stage becomes one record for the island. Main thread only; the loop
// must outlive it.
class UsageMonitor final {
 public:
  static constexpr double pollInterval = 30;
  static constexpr double pollTolerance = 5;
  // The web services are asked at most this often, however often the timer fires.
  static constexpr double askInterval = 300;
  // Claude's service is left alone this long after it answered 429.
  static constexpr double claudeBlock = 900;
  // A record that is not of a used-up window lives this long.
  static constexpr double recordLifetime = 1800;
  static constexpr double requestTimeout = 15;

  // Asks the services through libcurl.
  explicit UsageMonitor(MainLoop& loop);
  UsageMonitor(MainLoop& loop, std::unique_ptr<HttpClient> http);
  UsageMonitor(const UsageMonitor&) = delete;
  UsageMonitor& operator=(const UsageMonitor&) = delete;
  // Waits for a file read in flight (a few hundred kilobytes at most).
  ~UsageMonitor();

  // In insertion order, not sorted by key.
  const std::vector<SessionRecord>& records() const { return records_; }
  // For each record's session id, the window of its latest event.
  const std::map<std::string, UsageWindow>& windows() const { return windows_; }
  // Called on the main thread whenever the records change; set by start-up.
  std::function<void()> onChange;

  // Which sources are read, and whether the monitor runs at all: enabling polls at once and then
  // every 30 s; disabling drops every record and starts the stage bookkeeping afresh.
  void configure(bool enabled, bool codex, bool claude, bool grok);
  // Turns the windows of the last poll into events and records at `now`.
  void apply(double now);

  bool enabled() const { return enabled_; }
  bool reading() const { return reading_; }
  // How often configure() was called, so start-up's wiring can be checked.
  int configurations() const { return configurations_; }

 private:
  // What one poll reads off the main thread.
  struct Plan {
    bool readCodex = false, askGrok = false, askClaude = false;
    double now = 0;
    std::filesystem::path codexSessions, grokAuth, claudeCredentials;
  };
  struct Gathered {
    std::optional<std::vector<UsageWindow>> codex;
    // Held only until the request is made.
    std::optional<std::string> grokToken, claudeToken;
  };
  // The answer of one service.
  struct Asked {
    std::vector<UsageWindow> windows;
    std::optional<double> blockedFor;
  };
  struct Poll {
    Plan plan;
    Gathered gathered;
    std::optional<Asked> grok, claude;
  };

  static Gathered gather(const Plan& plan);
  static std::optional<Asked> grokAnswer(const std::optional<HttpResponse>& response);
  static std::optional<Asked> claudeAnswer(const std::optional<HttpResponse>& response);

  void poll();
  void askGrokService();
  void askAnthropic();
  void finish();
  // Runs the step on the main loop unless the monitor is gone by then.
  std::function<void(std::optional<HttpResponse>)> answered(
      void (UsageMonitor::*store)(std::optional<HttpResponse>));
  void grokAnswered(std::optional<HttpResponse> response);
  void claudeAnswered(std::optional<HttpResponse> response);

  MainLoop& loop_;
  std::unique_ptr<HttpClient> http_;

  std::vector<SessionRecord> records_;
  std::map<std::string, UsageWindow> windows_;
  Cancellable timer_;
  UsageTracker tracker_;
  std::vector<UsageWindow> latest_;
  bool reading_ = false;
  bool enabled_ = false;
  bool readCodexFiles_ = true;
  bool askGrok_ = false;
  bool askClaude_ = false;
  std::optional<UsageWindow> grokWindow_;
  std::vector<UsageWindow> claudeOnlineWindows_;
  // Distant past: the first enabled poll asks.
  double lastGrokAsk_ = -1e300;
  double lastClaudeAsk_ = -1e300;
  double claudeBlockedUntil_ = -1e300;
  std::vector<UsageWindow> codexWindows_;
  int configurations_ = 0;

  std::optional<Poll> poll_;
  std::thread reader_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace tobrisk
