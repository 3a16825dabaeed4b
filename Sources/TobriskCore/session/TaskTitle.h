#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

// A session's title, made from the user's prompt: the first real line of what was asked, or
// nothing for a bare slash command, a filler reply ("ok", "继续") or a line of punctuation, so
// the session keeps the title of its last real request.
namespace tobrisk::TaskTitle {

// The 53 filler replies, trimmed and lower-cased; built on first use.
const std::unordered_set<std::string_view>& fillers();

// The redacted title (at most 80 characters), or nothing. `source` is the event's own "source"
// value; a prompt expanded from a slash command gives nothing.
std::optional<std::string> make(std::optional<std::string_view> prompt,
                                std::optional<std::string_view> source,
                                std::optional<std::string_view> projectDir);

}  // namespace tobrisk::TaskTitle
