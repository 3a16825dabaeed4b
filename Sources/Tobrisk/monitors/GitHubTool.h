#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/Shell.h"

// What the pull-request and deployment monitors share of the GitHub command-line tool: they ask
// it, with the user's own login, through the process runner, never through a shell.
namespace tobrisk::GitHubTool {

// Runs gh with the arguments, in the folder (or the app's own), with the time-out in seconds, and
// waits; nothing when it cannot be started. Called off the main thread.
using Run = std::function<std::optional<Shell::Result>(const std::vector<std::string>& arguments,
                                                       const std::optional<std::string>& cwd,
                                                       double timeout)>;

// The runner for the executable at `gh`, with no extra environment.
Run runner(std::string gh);

// Where gh is among the folders, or nothing.
std::optional<std::string> find(std::span<const std::filesystem::path> folders);

// Whether the text is one JSON value and that value is an array.
bool isJSONArray(std::string_view text);

// Whether the text is a repository's owner/name as GitHub allows them (letters, digits, ".", "-"
// and "_", neither part "." or ".."), so it cannot steer the API path it is put into.
bool isRepositorySlug(std::string_view text);

}  // namespace tobrisk::GitHubTool
