#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/AlertClient.h"
#include "session/AlertRequest.h"
#include "session/SessionRecord.h"
#include "platform/LineServer.h"
#include "platform/MainLoop.h"
#include "platform/Workspace.h"

namespace tobrisk {

// Alerts that scripts and other programs post, through `tobrisk alert` on the alert socket or
// through tobrisk://alert links: at most 30 accepted per 10 s, at most 3 shown, each kept until
// its time to live ends, and published as records (source git, tool "Alert") for the island. Main
// thread only; the loop and the workspace must outlive it.
class AlertCenter {
 public:
  // One alert on show.
  struct Entry {
    AlertRequest request;
    double shownAt = 0;
    std::optional<double> expiresAt;  // absent: stays until dismissed

    bool operator==(const Entry&) const = default;
  };

  static constexpr std::size_t maxShown = 3;
  static constexpr std::size_t maxRecent = 30;
  static constexpr double recentWindow = 10;
  // Every connection ends within this many seconds.
  static constexpr double connectionLimit = 3.0;

  AlertCenter(MainLoop& loop, Workspace& workspace);
  AlertCenter(const AlertCenter&) = delete;
  AlertCenter& operator=(const AlertCenter&) = delete;

  // The alerts on show, by key ("alert-" and the alert's id).
  const std::map<std::string, Entry>& entries() const { return entries_; }
  // One record per entry, oldest first.
  const std::vector<SessionRecord>& records() const { return records_; }
  // Called after every rebuild of the records.
  std::function<void()> onChange;
  // Whether external alerts are accepted; start-up points it at the setting.
  std::function<bool()> isEnabled = [] { return true; };
  // A passing notice in the island; set when the island model is built.
  std::function<void(std::string)> showNotice;

  // Listens on the alert socket and starts the expiry timer. Every failure is silent: the tool
  // then reports that the app is not running.
  void start();
  // Stops listening and removes the socket file; connections still open are left alone.
  void stop();
  bool isListening() const { return server_.isListening(); }

  // Shows a validated alert (from the socket or a link) and says what became of it.
  AlertOutcome post(const AlertRequest& request, double now);
  // Removes the alert; nothing happens for an unknown key.
  void dismiss(const std::string& sessionID);
  // Opens the alert's folder or reveals its file (a path that has gone shows a notice), then
  // dismisses it.
  void perform(const std::string& sessionID);
  // Removes every alert.
  void clear();
  // Removes the alerts whose time is up.
  void expire(double now);

  // The answer to one request line, as the socket gives it.
  AlertOutcome handle(std::string_view line);

 private:
  using ConnectionID = LineServer::ConnectionID;

  void accepted(ConnectionID connection);
  void finish(ConnectionID connection, const std::optional<AlertOutcome>& outcome);
  void dropOldest();
  void rebuild();

  MainLoop& loop_;
  Workspace& workspace_;
  LineServer server_;
  std::map<std::string, Entry> entries_;
  std::vector<SessionRecord> records_;
  Cancellable timer_;
  std::vector<double> recent_;
  std::map<ConnectionID, Cancellable> timeouts_;
};

}  // namespace tobrisk
