#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tobrisk::IntegerText {

// A whole decimal integer as tools print it: an optional "+" or "-", then digits only, within the
// 64-bit range. Anything else (empty text, spaces, a fraction, overflow) gives nothing.
inline std::optional<std::int64_t> parse(std::string_view text) {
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

}  // namespace tobrisk::IntegerText
