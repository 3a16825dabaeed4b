#include "activity/CodexUsage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>
#include <system_error>

#include "foundation/Text.h"
#include "foundation/UniqueFd.h"

namespace tobrisk::CodexUsage {

namespace fs = std::filesystem;

namespace {

// A JSON number as a whole count of minutes (a fraction is dropped); nothing when out of range.
std::optional<std::int64_t> wholeMinutes(const JSONValue& value) {
  const std::optional<double> number = value.doubleValue();
  // 2^63 is exact as a double, so the bound check keeps the cast defined.
  if (!number || !(std::fabs(*number) < 9223372036854775808.0)) return std::nullopt;
  return static_cast<std::int64_t>(*number);
}

std::optional<UsageWindow> window(const JSONValue* limit, const char* id) {
  if (limit == nullptr || !limit->isObject()) return std::nullopt;
  const JSONValue* used = (*limit)["used_percent"];
  const JSONValue* minutes = (*limit)["window_minutes"];
  const JSONValue* resets = (*limit)["resets_at"];
  if (used == nullptr || minutes == nullptr || resets == nullptr) return std::nullopt;
  const std::optional<double> usedPercent = used->doubleValue();
  const std::optional<std::int64_t> length = wholeMinutes(*minutes);
  const std::optional<double> resetsAt = resets->doubleValue();
  if (!usedPercent || !length || !resetsAt) return std::nullopt;
  return UsageWindow{id, Source::codex, *length, *usedPercent, *resetsAt};
}

bool isHidden(const fs::path& path) {
  const std::string name = path.filename().string();
  return !name.empty() && name.front() == '.';
}

bool isLogName(const fs::path& path) {
  const std::string name = path.filename().string();
  return name.starts_with("rollout-") && path.extension() == ".jsonl";
}

}  // namespace

std::optional<std::vector<UsageWindow>> latest(std::string_view tail) {
  std::size_t end = tail.size();
  while (end > 0) {
    const std::size_t newline = tail.rfind('\n', end - 1);
    const std::size_t start = newline == std::string_view::npos ? 0 : newline + 1;
    if (start < end) {
      if (auto found = windows(tail.substr(start, end - start))) return found;
    }
    if (newline == std::string_view::npos) break;
    end = newline;
  }
  return std::nullopt;
}

std::optional<std::vector<UsageWindow>> windows(std::string_view line) {
  // Most log lines carry no limits; this skips them without parsing.
  if (line.find("\"rate_limits\"") == std::string_view::npos ||
      line.find("\"used_percent\"") == std::string_view::npos) {
    return std::nullopt;
  }
  const std::optional<JSONValue> document = parseUsageObject(line);
  if (!document) return std::nullopt;
  const JSONValue* entry = &*document;
  if (const JSONValue* payload = (*document)["payload"];
      payload != nullptr && payload->isObject()) {
    entry = payload;
  }
  const JSONValue* limits = (*entry)["rate_limits"];
  if (limits == nullptr || !limits->isObject()) return std::nullopt;
  std::vector<UsageWindow> found;
  if (auto primary = window((*limits)["primary"], "codex.primary")) found.push_back(*primary);
  if (auto secondary = window((*limits)["secondary"], "codex.secondary")) {
    found.push_back(*secondary);
  }
  if (found.empty()) return std::nullopt;
  return found;
}

fs::path sessionsDirectory(const fs::path& home) { return home / ".codex" / "sessions"; }

std::vector<fs::path> recentLogs(const fs::path& folder, std::size_t limit) {
  struct Log {
    fs::file_time_type modified;
    fs::path path;
  };
  std::vector<Log> logs;
  std::error_code error;
  fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied,
                                        error);
  const fs::recursive_directory_iterator end;
  while (!error && walk != end) {
    const fs::directory_entry& entry = *walk;
    if (isHidden(entry.path())) {
      if (entry.is_directory(error)) walk.disable_recursion_pending();
    } else if (isLogName(entry.path()) && entry.is_regular_file(error)) {
      const fs::file_time_type modified = entry.last_write_time(error);
      if (!error) logs.push_back({modified, entry.path()});
    }
    error.clear();
    walk.increment(error);
  }
  std::sort(logs.begin(), logs.end(), [](const Log& a, const Log& b) {
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.path < b.path;
  });
  std::vector<fs::path> newest;
  for (std::size_t i = 0; i < logs.size() && i < limit; ++i) newest.push_back(logs[i].path);
  return newest;
}

std::optional<std::string> readTail(const fs::path& file, std::size_t maxBytes) {
  // O_NONBLOCK: a FIFO planted under a log's name must not hang the reader.
  UniqueFd fd;
  do {
    fd.reset(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  } while (!fd && errno == EINTR);
  if (!fd) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) == -1 || !S_ISREG(info.st_mode)) return std::nullopt;
  const auto size = static_cast<std::size_t>(info.st_size);
  const std::size_t start = size > maxBytes ? size - maxBytes : 0;
  std::string bytes(size - start, '\0');
  std::size_t got = 0;
  // The log may grow or shrink while we read; what was there at the offsets is enough.
  while (got < bytes.size()) {
    const ssize_t n =
        ::pread(fd.get(), bytes.data() + got, bytes.size() - got, static_cast<off_t>(start + got));
    if (n == -1 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return Text::repairUTF8(bytes);
}

std::optional<std::vector<UsageWindow>> current(const fs::path& sessionsFolder) {
  for (const fs::path& log : recentLogs(sessionsFolder)) {
    if (std::optional<std::string> tail = readTail(log)) {
      if (auto found = latest(*tail)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace tobrisk::CodexUsage
