#include "foundation/URLComponents.h"

#include <charconv>

#include "foundation/Text.h"

namespace tobrisk {

namespace {

bool isAsciiAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the scheme before its ":", or 0 when the text does not start with one.
std::size_t schemeLength(std::string_view text) {
  if (text.empty() || !isAsciiAlpha(text[0])) return 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return i;
    if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

std::optional<int> parsePort(std::string_view text) {
  for (char c : text) {
    if (!isAsciiDigit(c)) return std::nullopt;
  }
  int port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port > 65535) return std::nullopt;
  return port;
}

// userinfo "@" host [":" port]; false when the port is malformed.
bool parseAuthority(std::string_view authority, URLComponents& url) {
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    if (const std::size_t colon = userinfo.find(':'); colon != std::string_view::npos) {
      url.user = std::string(userinfo.substr(0, colon));
      url.password = std::string(userinfo.substr(colon + 1));
    } else {
      url.user = std::string(userinfo);
    }
  }
  std::string_view host = authority;
  std::string_view port;
  bool hasPort = false;
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return false;
      port = after.substr(1);
      hasPort = true;
    }
  } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    hasPort = true;
  }
  if (hasPort && !port.empty()) {
    url.port = parsePort(port);
    if (!url.port) return false;
  }
  url.host = percentDecoded(host);
  return true;
}

}  // namespace

bool startsWithURLScheme(std::string_view text) { return schemeLength(text) > 0; }

std::string percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return Text::repairUTF8(out);
}

std::optional<URLComponents> URLComponents::parse(std::string_view text) {
  const std::size_t schemeEnd = schemeLength(text);
  if (schemeEnd == 0) return std::nullopt;
  URLComponents url;
  url.scheme = std::string(text.substr(0, schemeEnd));
  std::string_view rest = text.substr(schemeEnd + 1);

  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    if (!parseAuthority(rest.substr(0, slash), url)) return std::nullopt;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  url.path = std::string(rest);
  return url;
}

std::string URLComponents::decodedPath() const { return percentDecoded(path); }

std::optional<std::vector<URLQueryItem>> URLComponents::queryItems() const {
  if (!query) return std::nullopt;
  std::vector<URLQueryItem> items;
  std::string_view rest = *query;
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    const std::string_view piece = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    // "a=1&&b=2" and a trailing "&" hold no item.
    if (piece.empty()) continue;
    URLQueryItem item;
    if (const std::size_t equals = piece.find('='); equals != std::string_view::npos) {
      item.name = percentDecoded(piece.substr(0, equals));
      item.value = percentDecoded(piece.substr(equals + 1));
    } else {
      item.name = percentDecoded(piece);
    }
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace tobrisk
