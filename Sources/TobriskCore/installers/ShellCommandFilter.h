#pragma once

#include <optional>
#include <string>
#include <string_view>

// Which commands typed in zsh become build records, and which of them deploy something. Works on
// the command text alone: words are split at spaces and tabs, with no quoting or operators, so
// "&&" and "|" are words like any other. Stateless; the word sets are constant tables.
namespace tobrisk::ShellCommandFilter {

// Whether the command gets a record. A failed git command of a kind that matters (push, pull,
// fetch, clone, commit, ...) is tracked however quickly it failed.
bool isTracked(std::string_view command, bool failed);

// The tracking rules without the failed-git rule.
bool isTracked(std::string_view command);

// The display name of the deployment the command performs ("Vercel", "Cloudflare Pages",
// "Deploy", ...), or nothing.
std::optional<std::string> deployProvider(std::string_view command);

// The last path component of a word, trailing slashes ignored: /usr/bin/make and ./make both give
// make; a word made only of slashes gives "/".
std::string_view programName(std::string_view word);

}  // namespace tobrisk::ShellCommandFilter
