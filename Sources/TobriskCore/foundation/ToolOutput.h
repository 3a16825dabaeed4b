#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Small readers shared by the parsers of other tools' output (git, lsof, docker, the GitHub API).
namespace tobrisk::ToolOutput {

// A whole decimal integer as tools print it: an optional "+" or "-", then digits only, within the
// 64-bit range. Anything else (empty text, spaces, a fraction, overflow) gives nothing.
inline std::optional<std::int64_t> integer(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  // Read as unsigned so that the most negative value, which has no positive twin, still fits.
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr std::uint64_t maxPositive = static_cast<std::uint64_t>(INT64_MAX);
  if (!negative) {
    if (magnitude > maxPositive) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > maxPositive + 1) return std::nullopt;
  if (magnitude == maxPositive + 1) return INT64_MIN;
  return -static_cast<std::int64_t>(magnitude);
}

// The pieces between separators, as views into the text; with keepEmpty false, empty pieces are
// dropped (so an empty text gives no piece), else an empty text gives one empty piece.
inline std::vector<std::string_view> split(std::string_view text, char separator, bool keepEmpty) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    const std::string_view piece =
        text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    if (keepEmpty || !piece.empty()) pieces.push_back(piece);
    if (at == std::string_view::npos) return pieces;
    start = at + 1;
  }
}

// The non-empty lines between line feeds.
inline std::vector<std::string_view> lines(std::string_view text) {
  return split(text, '\n', false);
}

}  // namespace tobrisk::ToolOutput
