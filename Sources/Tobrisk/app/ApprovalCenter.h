#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/ApprovalMessages.h"
#include "session/SessionRecord.h"
#include "app/Preferences.h"
#include "platform/LineServer.h"
#include "platform/MainLoop.h"

namespace tobrisk {

// The app's end of the approval socket. The relay sends one ApprovalRequest per connection; the
// server answers `ask` at once when the island may not handle it, else keeps it waiting under a
// deadline until the user decides, a newer request for the session replaces it, the session moves
// on without it, or the relay goes away. Main thread only; the loop and the settings store must
// outlive it.
class ApprovalCenter {
 public:
  // One waiting request.
  struct Pending {
    ApprovalRequest request;
    double created = 0;
    double deadline = 0;  // when it is answered `ask`

    bool operator==(const Pending&) const = default;
  };

  // Bounds of the approvalFallback setting, in seconds.
  static constexpr int minimumWait = 10;
  static constexpr int maximumWait = 120;
  // A record written this long after the request arrived has overtaken it.
  static constexpr double overtakenAfter = 0.1;
  // A request whose session has no live record is withdrawn after this long.
  static constexpr double orphanAfter = 3.0;

  ApprovalCenter(MainLoop& loop, Preferences& prefs);
  ApprovalCenter(const ApprovalCenter&) = delete;
  ApprovalCenter& operator=(const ApprovalCenter&) = delete;

  // The waiting requests, at most one per key, in order of arrival.
  const std::vector<Pending>& pending() const { return pending_; }
  // Called whenever `pending` may have changed; set before start().
  std::function<void()> onChange;

  // Listens on the approval socket, replacing a socket file an earlier run left. Every failure is
  // silent: relays then find no app and the agent asks in its own terminal.
  void start();
  // True once start() listens.
  bool started() const { return server_.isListening(); }
  // On quit: stops listening and removes the socket file.
  void stop() { server_.stop(); }

  // The first waiting request of the session with that record key.
  const Pending* pendingApproval(std::string_view key) const;
  // How many relays wait for the answer to the request with that key.
  std::size_t waitingConnections(const std::string& key) const;

  // Answers every connection waiting on the key with the response and forgets the request. Unless
  // the decision is `ask`, an awaiting record of the session turns working and the change is
  // announced.
  void resolve(const std::string& key, const ApprovalResponse& response);

  // Withdraws (answers `ask`) the requests the sessions' records have overtaken: the record moved
  // on to another state after the request came, or no live record was seen for 3 s.
  void reconcile(const std::vector<SessionRecord>& records);

  // The wait for a fallback setting: clamped to 10-120 s.
  static int waitSeconds(int approvalFallback);
  // The questions of a request as the island may show them: a list of 1 to 4 questions with 1 to
  // 6 options each; nothing otherwise, so an unusable list is never indexed.
  static std::optional<std::vector<Question>> usableQuestions(const ApprovalRequest& request);

 private:
  using ConnectionID = LineServer::ConnectionID;

  void lineArrived(ConnectionID connection, std::string_view text);
  void receive(ApprovalRequest request, ConnectionID connection);
  void reply(ConnectionID connection, const ApprovalResponse& response);
  void drop(ConnectionID connection);
  void changed();

  MainLoop& loop_;
  Preferences& prefs_;
  LineServer server_;
  // Per key, the connections waiting for the answer.
  std::map<std::string, std::vector<ConnectionID>> connections_;
  // Per key, the deadline.
  std::map<std::string, Cancellable> timers_;
  // Per connection, the request it carries once its line decoded.
  std::map<ConnectionID, std::string> requestKeys_;
  std::vector<Pending> pending_;
};

}  // namespace tobrisk
