#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Turns commands, paths, prompts and agent messages into one short display line with secrets
// masked, before they reach a record file or the screen. Linear in the input's length: a heredoc
// of hundreds of kilobytes costs milliseconds, never a freeze. Patterns are compiled on first use.
namespace tobrisk::Redactor {

// Longest result, in user-perceived characters (the last one is then "…").
inline constexpr std::size_t maxLength = 80;
// What a random-looking token becomes.
inline constexpr std::string_view mask = "***";
// Candidates for the random-looking-token test.
inline constexpr std::string_view tokenPattern = "[A-Za-z0-9+/_=.-]{21,}";

// The display line: lines folded into one, paths made relative to projectDir (ignored when empty
// or "/") and to the home folder ("~/"), credentials masked, cut to maxLength. Never fails;
// ill-formed UTF-8 is repaired first.
std::string redact(std::string_view text, std::optional<std::string_view> projectDir);
// The same with the home folder given (empty or "/": no home replacement).
std::string redact(std::string_view text, std::optional<std::string_view> projectDir,
                   std::string_view home);

// A token with a number, a cased letter and at least 3.5 bits of entropy per character.
bool looksSecret(std::string_view token);

// Every tokenPattern run that looksSecret becomes mask; runs with "/" and no "+" are paths and
// stay. The text must be valid UTF-8.
std::string replaceHighEntropy(std::string_view text);

}  // namespace tobrisk::Redactor
