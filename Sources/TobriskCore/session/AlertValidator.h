#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/AlertRequest.h"
#include "foundation/Error.h"
#include "foundation/URLComponents.h"

namespace tobrisk {

// Why an alert was refused; what() and description() are the message shown to the user.
class AlertRejection : public Error {
 public:
  using Error::Error;
  std::string description() const { return what(); }
  friend bool operator==(const AlertRejection& a, const AlertRejection& b);
};

// The six loose fields of an alert before validation; nullopt = not given.
struct AlertFields {
  std::optional<std::string> title = std::nullopt;
  std::optional<std::string> body = std::nullopt;
  std::optional<std::string> level = std::nullopt;  // a case name, any case
  std::optional<std::string> open = std::nullopt;   // an absolute path or a file:// URL
  std::optional<std::string> id = std::nullopt;
  std::optional<std::string> ttl = std::nullopt;  // decimal text
  bool operator==(const AlertFields&) const = default;
};

// The one validator of alerts: the tool's arguments, the app's alert socket and tobrisk://alert
// links all pass through it. Pure functions; every failure is an AlertRejection.
namespace AlertValidator {

inline constexpr std::size_t maxTitle = 16;    // grapheme clusters
inline constexpr std::size_t maxBody = 80;     // grapheme clusters
inline constexpr std::size_t maxID = 64;       // grapheme clusters
inline constexpr std::int64_t maxTTL = 86400;  // seconds

// Checks title, body, level, ttl, id and open in that order and throws the first failure. `home` is
// the user's home folder; an empty home is no root.
AlertRequest make(const AlertFields& fields, std::string_view home);
// The arguments after the word "alert": "--name value" or "--name=value".
AlertRequest make(const std::vector<std::string>& arguments, std::string_view home);
// A tobrisk://alert link with its query parameters title, body, level, open, id and ttl.
AlertRequest make(const URLComponents& url, std::string_view home);
// The same for link text; text that does not parse as a URL is "not a tobrisk://alert link".
AlertRequest makeFromLink(std::string_view link, std::string_view home);

// One "open" value checked and normalised (trailing slashes dropped); never resolved on disk.
std::string openPath(std::string_view value, std::string_view home);

// Every control (Cc, Cf) or line-break scalar replaced by one space.
std::string plain(std::string_view text);

}  // namespace AlertValidator

}  // namespace tobrisk
