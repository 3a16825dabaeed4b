#pragma once

#include <optional>
#include <string_view>

// Dates and times as the usage services write them: internet date and time (RFC 3339), read by
// hand so neither the locale nor the local time zone can change the answer.
namespace tobrisk::Iso8601 {

// "2025-06-01T10:00:00Z", "2025-06-01T10:00:00.250Z", "2025-06-01T12:00:00+02:00" as seconds since
// 1970 (UTC); the fraction may have any number of digits. Nothing for any other text, including an
// impossible date (February 30), a missing zone, or anything before or after the date and time.
std::optional<double> parse(std::string_view text);

}  // namespace tobrisk::Iso8601
