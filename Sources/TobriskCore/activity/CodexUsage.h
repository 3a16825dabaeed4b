#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "activity/UsageWindow.h"

// Codex's rate limits, as it writes them into its session logs ("rollout-*.jsonl" under
// ~/.codex/sessions). Only the end of a log is read: the newest entry wins.
namespace tobrisk::CodexUsage {

// Bytes read from the end of one log, and how many of the newest logs are tried.
inline constexpr std::size_t tailBytes = 400'000;
inline constexpr std::size_t logsTried = 4;

// The windows of the last line (counting from the end) that has any; lines are split at "\n",
// empty ones dropped. A broken first line (the tail cut mid-line) is simply skipped.
std::optional<std::vector<UsageWindow>> latest(std::string_view tail);

// "codex.primary" and "codex.secondary" from the line's "rate_limits" (or its "payload"'s, when
// that is an object); a member missing a number is skipped. Lines without both quoted member names
// "rate_limits" and "used_percent" are rejected before any parsing.
std::optional<std::vector<UsageWindow>> windows(std::string_view line);

// {home}/.codex/sessions.
std::filesystem::path sessionsDirectory(const std::filesystem::path& home);

// The "rollout-*.jsonl" files below the folder (any depth, hidden entries skipped, links not
// followed into folders), newest modification first, at most `limit`. Never fails: what cannot be
// listed is left out.
std::vector<std::filesystem::path> recentLogs(const std::filesystem::path& folder,
                                              std::size_t limit = logsTried);

// The last maxBytes of a regular file (all of it when shorter), invalid UTF-8 replaced. Nothing
// when it cannot be opened or is not a regular file.
std::optional<std::string> readTail(const std::filesystem::path& file,
                                    std::size_t maxBytes = tailBytes);

// The windows of the newest log that has any, trying the `logsTried` newest logs under the folder.
std::optional<std::vector<UsageWindow>> current(const std::filesystem::path& sessionsFolder);

}  // namespace tobrisk::CodexUsage
