#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

// The build-log folder {support}/logs: one "{id}.log" per `tobrisk run`, pruned before each run.
namespace tobrisk::BuildLogs {

// {support}/logs/{id}.log; creates nothing.
std::filesystem::path logURL(std::string_view id);

// Deletes the ".log" entries of {support}/logs beyond the newest maxFiles (by modification time)
// and every one older than `days` days. Never fails: every error is ignored. Other files stay.
void prune(int days, std::size_t maxFiles);

// The same for a given folder and current time (seconds since 1970).
void prune(const std::filesystem::path& folder, int days, std::size_t maxFiles, double now);

}  // namespace tobrisk::BuildLogs
