#include "app/AlertCenter.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "session/AlertValidator.h"
#include "tools/HookRelay.h"
#include "session/TobriskPaths.h"
#include "app/L10n.h"

namespace tobrisk {

namespace {

std::string lowercaseUUID() {
  std::string id = HookRelay::randomUUID();
  std::transform(id.begin(), id.end(), id.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return id;
}

}  // namespace

AlertCenter::AlertCenter(MainLoop& loop, Workspace& workspace)
    : loop_(loop),
      workspace_(workspace),
      server_(loop, {2048, AlertWire::maxLine},
              {.accepted = [this](ConnectionID id) { accepted(id); },
               .line = [this](ConnectionID id,
                              std::string_view text) { finish(id, handle(text)); },
               .overlong = [this](ConnectionID id) {
                 finish(id, AlertOutcome::rejected("too large"));
               },
               .closed = [this](ConnectionID id) { finish(id, std::nullopt); }}) {}

void AlertCenter::start() {
  const std::filesystem::path socket = TobriskPaths::alertSocket();
  try {
    TobriskPaths::ensureDirectory(socket.parent_path());
  } catch (const std::exception&) {
    // Listening below fails too, silently.
  }
  server_.start(socket);
  // Alerts from links expire even when the socket could not be made.
  timer_ = loop_.every(1.0, 0.2, [this] { expire(loop_.now()); });
}

void AlertCenter::stop() {
  timer_.cancel();
  server_.stop();
}

void AlertCenter::accepted(ConnectionID connection) {
  timeouts_[connection] =
      loop_.after(connectionLimit, [this, connection] { finish(connection, std::nullopt); });
}

void AlertCenter::finish(ConnectionID connection, const std::optional<AlertOutcome>& outcome) {
  timeouts_.erase(connection);
  if (!outcome) {
    server_.close(connection);
    return;
  }
  std::string bytes;
  try {
    bytes = encodeAlertReply(AlertReply(*outcome)) + "\n";
  } catch (const std::exception&) {
    // Nothing written; the connection is still closed.
  }
  server_.reply(connection, bytes);
}

AlertOutcome AlertCenter::handle(std::string_view line) {
  if (!isEnabled()) return AlertOutcome::disabled();
  std::optional<AlertRequest> decoded = decodeAlertRequest(line);
  if (!decoded) return AlertOutcome::rejected("not an alert");
  AlertRequest request;
  try {
    request = AlertValidator::make(
        AlertFields{decoded->title, decoded->body, std::string(rawValue(decoded->level)),
                    decoded->open, decoded->id, std::to_string(decoded->ttl)},
        TobriskPaths::home().string());
  } catch (const AlertRejection& rejection) {
    return AlertOutcome::rejected(rejection.description());
  }
  return post(request, loop_.now());
}

AlertOutcome AlertCenter::post(const AlertRequest& request, double now) {
  // Dates after `now` (a clock that went back) still count as recent.
  std::erase_if(recent_, [now](double date) { return now - date >= recentWindow; });
  if (recent_.size() >= maxRecent) return AlertOutcome::rejected("too many alerts at once");
  recent_.push_back(now);

  const std::string key = "alert-" + (request.id ? *request.id : lowercaseUUID());
  if (!entries_.contains(key) && entries_.size() >= maxShown) dropOldest();
  std::optional<double> expiresAt;
  if (std::optional<std::int64_t> lifetime = request.lifetime())
    expiresAt = now + static_cast<double>(*lifetime);
  entries_[key] = Entry{request, now, expiresAt};
  rebuild();
  return AlertOutcome::shown();
}

void AlertCenter::dropOldest() {
  for (AlertLevel level : AlertLevels::allCases) {
    auto oldest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->second.request.level != level) continue;
      if (oldest == entries_.end() || it->second.shownAt < oldest->second.shownAt) oldest = it;
    }
    if (oldest != entries_.end()) {
      entries_.erase(oldest);
      return;
    }
  }
}

void AlertCenter::rebuild() {
  std::vector<SessionRecord> records;
  records.reserve(entries_.size());
  for (const auto& [key, entry] : entries_) {
    SessionRecord record(Source::git, key, "", entry.shownAt);
    record.state = SessionState::done;
    record.tool = "Alert";
    record.title = entry.request.title;
    if (!entry.request.body.empty()) record.summary = entry.request.body;
    record.lastEvent = std::string(rawValue(entry.request.level));
    records.push_back(std::move(record));
  }
  std::stable_sort(records.begin(), records.end(),
                   [](const SessionRecord& a, const SessionRecord& b) {
                     return a.stateSince < b.stateSince;
                   });
  if (records != records_) records_ = std::move(records);
  if (onChange) onChange();
}

void AlertCenter::expire(double now) {
  const std::size_t before = entries_.size();
  std::erase_if(entries_, [now](const auto& item) {
    return item.second.expiresAt && *item.second.expiresAt <= now;
  });
  if (entries_.size() != before) rebuild();
}

void AlertCenter::dismiss(const std::string& sessionID) {
  if (entries_.erase(sessionID) > 0) rebuild();
}

void AlertCenter::clear() {
  if (entries_.empty()) return;
  entries_.clear();
  rebuild();
}

void AlertCenter::perform(const std::string& sessionID) {
  auto found = entries_.find(sessionID);
  if (found == entries_.end()) return;
  if (const std::optional<std::string>& open = found->second.request.open) {
    const std::filesystem::path path(*open);
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (std::filesystem::is_directory(status)) {
      workspace_.openFolder(path);
    } else if (std::filesystem::exists(status)) {
      // A file is only shown, never opened or run.
      workspace_.reveal(path);
    } else if (showNotice) {
      showNotice(tr("That path is not there any more"));
    }
  }
  dismiss(sessionID);
}

}  // namespace tobrisk
