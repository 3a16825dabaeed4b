#include "app/ApprovalCenter.h"

#include <algorithm>

#include "session/SessionStore.h"
#include "session/TobriskPaths.h"

namespace tobrisk {

ApprovalCenter::ApprovalCenter(MainLoop& loop, Preferences& prefs)
    : loop_(loop),
      prefs_(prefs),
      server_(loop, {4096, ApprovalWire::maxLine},
              {.accepted = nullptr,
               .line = [this](ConnectionID id, std::string_view text) { lineArrived(id, text); },
               .overlong = [this](ConnectionID id) { drop(id); },
               .closed = [this](ConnectionID id) { drop(id); }}) {}

void ApprovalCenter::start() {
  const std::filesystem::path socket = TobriskPaths::approvalSocket();
  try {
    TobriskPaths::ensureDirectory(socket.parent_path());
  } catch (const std::exception&) {
    // Listening below fails too, silently.
  }
  server_.start(socket);
}

int ApprovalCenter::waitSeconds(int approvalFallback) {
  return std::clamp(approvalFallback, minimumWait, maximumWait);
}

std::optional<std::vector<Question>> ApprovalCenter::usableQuestions(
    const ApprovalRequest& request) {
  if (!request.questions) return std::nullopt;
  const std::vector<Question>& questions = *request.questions;
  if (questions.empty() || questions.size() > Question::maxQuestions) return std::nullopt;
  for (const Question& question : questions) {
    if (question.question.empty() || question.options.empty() ||
        question.options.size() > Question::maxOptions)
      return std::nullopt;
    for (const QuestionOption& option : question.options)
      if (option.label.empty()) return std::nullopt;
  }
  return questions;
}

const ApprovalCenter::Pending* ApprovalCenter::pendingApproval(std::string_view key) const {
  auto found = std::find_if(pending_.begin(), pending_.end(),
                            [key](const Pending& entry) { return entry.request.key() == key; });
  return found == pending_.end() ? nullptr : &*found;
}

std::size_t ApprovalCenter::waitingConnections(const std::string& key) const {
  auto found = connections_.find(key);
  return found == connections_.end() ? 0 : found->second.size();
}

void ApprovalCenter::lineArrived(ConnectionID connection, std::string_view text) {
  std::optional<ApprovalRequest> request = decodeApprovalRequest(text);
  if (!request) {
    // Not a request: no answer, the relay falls back to the agent's own prompt.
    server_.close(connection);
    return;
  }
  requestKeys_[connection] = request->key();
  receive(std::move(*request), connection);
}

void ApprovalCenter::receive(ApprovalRequest request, ConnectionID connection) {
  // A question list the island cannot show is no question list at all.
  std::optional<std::vector<Question>> questions = usableQuestions(request);
  if (!questions) {
    request.questions.reset();
    request.questionsJSON.reset();
  }
  const bool islandMayAnswer = prefs_.approvalsInNotch() && !prefs_.paused() &&
                               prefs_.isEnabled(request.source) &&
                               (supportsApprovals(request.source) || questions.has_value());
  if (!islandMayAnswer) {
    reply(connection, ApprovalResponse{});
    return;
  }

  const std::string key = request.key();
  if (const Pending* waiting = pendingApproval(key)) {
    if (waiting->request.tool == request.tool && waiting->request.summary == request.summary) {
      // The same question again (an agent that retries): it gets the same answer.
      connections_[key].push_back(connection);
      return;
    }
    resolve(key, ApprovalResponse{});
  }

  const double now = loop_.now();
  const int seconds = waitSeconds(prefs_.approvalFallback());
  pending_.push_back(Pending{std::move(request), now, now + seconds});
  connections_[key] = {connection};
  timers_[key] = loop_.after(seconds, [this, key] { resolve(key, ApprovalResponse{}); });
  changed();
}

void ApprovalCenter::reply(ConnectionID connection, const ApprovalResponse& response) {
  requestKeys_.erase(connection);
  std::string bytes;
  try {
    bytes = encodeApprovalResponse(response) + "\n";
  } catch (const std::exception&) {
    // Nothing written; the connection is still closed.
  }
  server_.reply(connection, bytes);
}

void ApprovalCenter::resolve(const std::string& key, const ApprovalResponse& response) {
  timers_.erase(key);
  std::vector<ConnectionID> waiting;
  if (auto found = connections_.find(key); found != connections_.end()) {
    waiting = std::move(found->second);
    connections_.erase(found);
  }
  std::optional<ApprovalRequest> request;
  if (const Pending* entry = pendingApproval(key)) request = entry->request;
  std::erase_if(pending_, [&key](const Pending& entry) { return entry.request.key() == key; });

  for (ConnectionID connection : waiting) reply(connection, response);

  if (response.decision != ApprovalDecision::ask && request) {
    const double now = loop_.now();
    try {
      SessionStore::update(request->source, request->sessionID, TobriskPaths::sessionsDirectory(),
                           [now](std::optional<SessionRecord>& record) {
                             if (!record || record->state != SessionState::awaiting) return;
                             record->state = SessionState::working;
                             record->stateSince = now;
                             record->updatedAt = now;
                           });
    } catch (const std::exception&) {
      // The answer is out; the record catches up with the agent's next event.
    }
    SessionStore::postChangeNotification();
  }
  changed();
}

void ApprovalCenter::drop(ConnectionID connection) {
  server_.close(connection);
  auto carried = requestKeys_.find(connection);
  if (carried == requestKeys_.end()) return;
  const std::string key = std::move(carried->second);
  requestKeys_.erase(carried);

  auto list = connections_.find(key);
  if (list == connections_.end()) return;
  std::erase(list->second, connection);
  if (!list->second.empty()) return;
  // Its last relay is gone: withdrawn without an answer.
  connections_.erase(list);
  timers_.erase(key);
  std::erase_if(pending_, [&key](const Pending& entry) { return entry.request.key() == key; });
  changed();
}

void ApprovalCenter::reconcile(const std::vector<SessionRecord>& records) {
  const double now = loop_.now();
  const std::vector<Pending> snapshot = pending_;
  for (const Pending& entry : snapshot) {
    const std::string key = entry.request.key();
    auto record = std::find_if(records.begin(), records.end(),
                               [&key](const SessionRecord& r) { return r.key() == key; });
    bool overtaken = false;
    if (record == records.end()) {
      overtaken = now - entry.created > orphanAfter;
    } else if (record->state != SessionState::awaiting) {
      overtaken = record->updatedAt > entry.created + overtakenAfter;
    }
    if (overtaken) resolve(key, ApprovalResponse{});
  }
}

void ApprovalCenter::changed() {
  if (onChange) onChange();
}

}  // namespace tobrisk
