#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One web request to a usage service, as a value: the library does no network work, the app sends
// it. The "Authorization" header carries an access token: never print, log or store a request.
namespace tobrisk {

struct UsageRequest {
  std::string method = "GET";
  std::string url;  // always https, to a host fixed in the program
  std::vector<std::pair<std::string, std::string>> headers;  // in sending order

  bool operator==(const UsageRequest&) const = default;
};

namespace UsageCredentials {

// Largest sign-in file read; the agents' files are a few hundred bytes.
inline constexpr std::size_t maxFileBytes = 1024 * 1024;

// The bytes of an agent's sign-in file; nothing when it is missing, unreadable, not a regular
// file or larger than maxFileBytes.
std::optional<std::string> read(const std::filesystem::path& file);

// "Bearer " and the token, for the "Authorization" header.
std::string bearer(std::string_view token);

}  // namespace UsageCredentials

}  // namespace tobrisk
