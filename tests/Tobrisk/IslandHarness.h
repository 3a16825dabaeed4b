#pragma once

// The island model and its actions over IslandSources, with a desktop that only records: the
// terminals focused, and every confirmation accepted.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "IslandSources.h"
#include "LineClient.h"
#include "island/IslandActions.h"
#include "session/ApprovalMessages.h"
#include "session/SessionStore.h"

namespace tobrisk::test {

struct IslandHarness : IslandSources {
  explicit IslandHarness(IslandMetrics metrics = standardMetrics()) {
    model_ = makeModel(metrics);
    IslandActions::Desktop desktop;
    desktop.focus = [this](const SessionRecord& record) {
      focused_.push_back(record.key());
      return FocusResult{};
    };
    desktop.isAlive = [](std::int32_t, std::optional<double>) { return true; };
    desktop.confirm = [](const std::string&, const std::string&, const std::string&,
                         const std::string&) { return true; };
    actions_ = std::make_unique<IslandActions>(
        *model_, loop_,
        IslandActions::Services{monitor_, services_, approvals_, updates_, prefs_, usage_,
                                clipboard_, alerts_, workspace_},
        std::move(desktop));
  }

  // A notched screen 200 × 32 in the middle of the panel.
  static IslandMetrics standardMetrics() {
    IslandMetrics made;
    made.hasNotch = true;
    made.notchWidth = 200;
    made.notchHeight = 32;
    return made;
  }

  // Writes a record through the store, reloads the monitor and refreshes the model.
  template <typename Change>
  void write(Source source, const std::string& id, Change change) {
    SessionStore::update(source, id, TobriskPaths::sessionsDirectory(),
                         [&](std::optional<SessionRecord>& made) {
                           made = SessionRecord(source, id, "/w/" + id, loop_.now());
                           made->state = SessionState::working;
                           made->updatedAt = loop_.now();
                           change(*made);
                         });
    monitor_.reload(loop_.now());
    model_->refresh(loop_.now());
  }
  void write(Source source, const std::string& id) {
    write(source, id, [](SessionRecord&) {});
  }

  // Claude's session "s" waiting on Bash, its request (or questions) held by the approval server,
  // which must be started; the client is the relay's end of the socket.
  std::unique_ptr<LineClient> holdRequest(const std::string& summary,
                                          std::optional<std::vector<Question>> questions = {}) {
    write(Source::claude, "s", [](SessionRecord& record) {
      record.state = SessionState::awaiting;
      record.tool = "Bash";
    });
    ApprovalRequest made{"REQ",
                         Source::claude,
                         "s",
                         "/w/s",
                         "Bash",
                         summary,
                         R"([{"type":"addRules"}])",
                         std::move(questions),
                         std::nullopt};
    auto client = std::make_unique<LineClient>(TobriskPaths::approvalSocket());
    client->send(encodeApprovalRequest(made) + "\n");
    pumpSockets();
    monitor_.reload(loop_.now());
    model_->refresh(loop_.now());
    return client;
  }
  // Lets the sockets answer.
  void pumpSockets() {
    while (loop_.pump(0.02)) {
    }
  }

  std::unique_ptr<IslandModel> model_;
  std::unique_ptr<IslandActions> actions_;
  std::vector<std::string> focused_;
};

}  // namespace tobrisk::test
