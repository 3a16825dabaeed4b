#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "installers/HookInstaller.h"

// Kimi keeps its hooks as [[hooks]] tables in its TOML configuration, a file shared with the user:
// the system owns one marked block in it and never touches a byte outside the block.
namespace tobrisk::HookInstaller {

inline constexpr std::string_view kimiStartMarker =
    "# >>> tobrisk hooks (managed, do not edit) >>>";
inline constexpr std::string_view kimiEndMarker = "# <<< tobrisk hooks <<<";

// A TOML basic string: backslash, quote and every control character escaped, so no path can end
// the string or the line early.
std::string tomlQuoted(std::string_view text);

// The marker lines around one [[hooks]] table per event (time-out 5), without a final line feed.
std::string kimiBlock(const std::vector<std::string>& events, std::string_view command);
// The first complete block: from the start marker nearest before the first end marker that has one,
// to the end of that end marker. A start marker left without its end marker (a hand-edited file)
// never pulls the user's lines after it into the block.
std::optional<std::pair<std::size_t, std::size_t>> kimiBlockRange(std::string_view text);
// The text without that block, and without the empty line that separated it; the text unchanged
// when there is no complete block.
std::string kimiRemovingBlock(std::string_view text);

Status kimiStatus(const HookTarget& target, const std::filesystem::path& hookPath);
// Refuses (after the backup, writing nothing) a file that is not UTF-8 or that already defines
// hooks as an inline value or as a [hooks] table, which [[hooks]] tables would make invalid.
void kimiInstall(const HookTarget& target, const std::filesystem::path& hookPath);
// Removes the block; the file stays, also when left empty.
void kimiUninstall(const HookTarget& target);

}  // namespace tobrisk::HookInstaller
