#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Copies of other programs' files taken before the system changes them. Backups are never read
// back; restoring one is the user's business.
namespace tobrisk::Backups {

inline constexpr std::size_t keepPerGroup = 5;
inline constexpr std::int64_t maxAgeSeconds = 5'184'000;  // 60 days

// The current time as an ISO 8601 date-time in UTC without colons: 2026-03-05T140312Z.
std::string timeStamp(std::chrono::system_clock::time_point now);

// A backup file's group: its name without the last two extensions (claude-settings.json for
// claude-settings.json.2026-03-05T140312Z.bak and for its same-second sibling ...T140312Z-1.bak).
std::string group(std::string_view fileName);

// Copies the content of file (links followed) into folder as stem + suffix, or, when that name is
// taken, as stem + "-1" + suffix, stem + "-2" + suffix ...: an earlier copy is never replaced. The
// copy is created exclusively with mode 0600. Nothing when no file is at the path; the folder must
// exist. Throws tobrisk::Error when the file cannot be read or the copy cannot be written.
std::optional<std::filesystem::path> copyUnique(const std::filesystem::path& file,
                                                const std::filesystem::path& folder,
                                                std::string_view stem, std::string_view suffix);

// Backs file up into folder (created with mode 0700 when missing) as
// {groupName}.{timeStamp(now)}.bak and prunes the folder. Nothing, and no folder, when no file is
// at the path. Returns the copy's path. Throws tobrisk::Error; a failed backup copies nothing.
std::optional<std::filesystem::path> backup(const std::filesystem::path& file,
                                            std::string_view groupName,
                                            const std::filesystem::path& folder,
                                            std::chrono::system_clock::time_point now);

// Deletes, among the folder's *.bak files (nothing else is touched), every backup past the `keep`
// newest of its group (by modification time; an unreadable time is the oldest) and every backup
// older than maxAgeSeconds. Ignores every failure.
void prune(const std::filesystem::path& folder, std::size_t keep,
           std::chrono::system_clock::time_point now);

}  // namespace tobrisk::Backups
