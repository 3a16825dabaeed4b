#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tobrisk {

struct URLQueryItem {
  std::string name;                  // percent-decoded
  std::optional<std::string> value;  // percent-decoded; nullopt when the item has no "="
  bool operator==(const URLQueryItem&) const = default;
};

// A URL split into its parts (scheme ":" ["//" authority] path ["?" query] ["#" fragment]). Lenient
// like the links that desktops hand over: characters outside the URL grammar are kept as written,
// and a "%" that does not start an escape stands for itself.
struct URLComponents {
  std::string scheme;                   // as written (compare it lower-cased)
  std::optional<std::string> user;      // percent-encoded, as written
  std::optional<std::string> password;  // percent-encoded, as written
  std::optional<std::string> host;      // percent-decoded; nullopt without "//", empty for "//"
  std::optional<int> port;
  std::string path;                     // percent-encoded, as written
  std::optional<std::string> query;     // percent-encoded, without the "?"; nullopt without "?"
  std::optional<std::string> fragment;  // percent-encoded, without the "#"

  // Nullopt when the text has no valid scheme, or the port is not a number from 0 to 65535.
  static std::optional<URLComponents> parse(std::string_view text);

  std::string decodedPath() const;
  // The query split at "&" and each item at its first "=", names and values percent-decoded (a "+"
  // stays a "+"); nullopt without a query, empty for an empty query.
  std::optional<std::vector<URLQueryItem>> queryItems() const;

  bool operator==(const URLComponents&) const = default;
};

// Whether the text begins with a URL scheme and its colon ("x:", "ftp:", "a+b.c-d:").
bool startsWithURLScheme(std::string_view text);

// Percent-escapes decoded; "+" is kept; bytes that decode to ill-formed UTF-8 become U+FFFD.
std::string percentDecoded(std::string_view text);

}  // namespace tobrisk
