#include "session/AlertValidator.h"

#include <utf8proc.h>

#include <map>

#include "foundation/Text.h"

namespace tobrisk {

namespace {

bool isControlOrLineBreak(char32_t c) {
  if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) return true;
  const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return category == UTF8PROC_CATEGORY_CC || category == UTF8PROC_CATEGORY_CF;
}

// The trimming set of alerts: space separators and the tab, not line breaks.
bool isBlank(char32_t c) {
  return c == U'\t' || utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_ZS;
}

std::string trimBlanks(std::string_view text) {
  const std::u32string scalars = Text::decode(text);
  std::size_t begin = 0;
  std::size_t end = scalars.size();
  while (begin < end && isBlank(scalars[begin])) ++begin;
  while (end > begin && isBlank(scalars[end - 1])) --end;
  return Text::encode(std::u32string_view(scalars).substr(begin, end - begin));
}

std::string cleaned(std::string_view text) { return trimBlanks(AlertValidator::plain(text)); }

[[noreturn]] void reject(std::string message) { throw AlertRejection(message); }

std::string limitText(std::int64_t value) { return std::to_string(value); }

AlertLevel parseLevel(const std::optional<std::string>& text) {
  if (!text) return AlertLevel::info;
  if (const auto level = alertLevelFromRawValue(Text::lowercased(*text))) return *level;
  reject("level must be info, action or fail");
}

std::int64_t parseTTL(const std::optional<std::string>& text) {
  if (!text) return 0;
  const std::string trimmed = trimBlanks(Text::repairUTF8(*text));
  const auto fail = [] {
    reject("ttl must be 0 to " + limitText(AlertValidator::maxTTL) + " seconds");
  };
  std::string_view digits = trimmed;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) fail();
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') fail();
    // Anything past the limit fails alike, so stop before the number can overflow.
    value = value * 10 + (c - '0');
    if (value > AlertValidator::maxTTL) fail();
  }
  if (negative && value != 0) fail();
  return value;
}

std::optional<std::string> parseID(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  static constexpr std::string_view allowed =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._:-";
  // Every allowed character is one ASCII byte, so bytes, scalars and graphemes count alike.
  bool valid = !text->empty() && text->size() <= AlertValidator::maxID;
  for (char c : *text) valid = valid && allowed.find(c) != std::string_view::npos;
  if (!valid) {
    reject("id must be 1 to " + limitText(AlertValidator::maxID) + " letters, digits or . _ : -");
  }
  return text;
}

// Schemes and the file prefix are ASCII, so ASCII case folding is all they need.
std::string asciiLowercased(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A root of "" would admit every absolute path, so an empty home is no root at all.
bool isUnderRoot(std::string_view path, std::string_view root) {
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  if (root.empty()) return false;
  if (root == "/") return path == "/";
  return Text::canonicallyEqual(path, root) || Text::hasPrefix(path, std::string(root) + "/");
}

}  // namespace

bool operator==(const AlertRejection& a, const AlertRejection& b) {
  return Text::canonicallyEqual(a.description(), b.description());
}

namespace AlertValidator {

std::string plain(std::string_view text) {
  std::u32string scalars = Text::decode(text);
  for (char32_t& c : scalars) {
    if (isControlOrLineBreak(c)) c = U' ';
  }
  return Text::encode(scalars);
}

std::string openPath(std::string_view value, std::string_view home) {
  const std::string trimmed = trimBlanks(Text::repairUTF8(value));
  std::string path;
  if (asciiLowercased(trimmed.substr(0, 7)) == "file://") {
    const std::optional<URLComponents> url = URLComponents::parse(trimmed);
    if (!url || (url->host && !url->host->empty() && *url->host != "localhost")) {
      reject("open is not a local file URL");
    }
    path = url->decodedPath();
  } else if (startsWithURLScheme(trimmed)) {
    reject("open must be a local path, not a URL");
  } else {
    path = trimmed;
  }

  if (!path.starts_with('/') || Text::graphemeCount(path) > 1024 ||
      path.find('\0') != std::string::npos) {
    reject("open must be an absolute path");
  }
  std::string_view rest = path;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    if (rest.substr(0, slash) == "..") reject("open must not contain ..");
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  while (path.size() >= 2 && path.back() == '/') path.pop_back();

  for (std::string_view root : {home, std::string_view("/tmp"), std::string_view("/private/tmp")}) {
    if (isUnderRoot(path, root)) return path;
  }
  reject("open must be under your home folder or /tmp");
}

AlertRequest make(const AlertFields& fields, std::string_view home) {
  AlertRequest request;

  const std::string title = fields.title ? cleaned(Text::repairUTF8(*fields.title)) : "";
  if (title.empty()) {
    reject("title is required (1 to " + limitText(maxTitle) + " characters)");
  }
  if (Text::graphemeCount(title) > maxTitle) {
    reject("title is longer than " + limitText(maxTitle) + " characters");
  }
  request.title = title;

  request.body = fields.body ? cleaned(Text::repairUTF8(*fields.body)) : "";
  if (Text::graphemeCount(request.body) > maxBody) {
    reject("body is longer than " + limitText(maxBody) + " characters");
  }

  request.level = parseLevel(fields.level);
  request.ttl = parseTTL(fields.ttl);
  request.id = parseID(fields.id);
  if (fields.open) request.open = openPath(*fields.open, home);
  return request;
}

AlertRequest make(const std::vector<std::string>& arguments, std::string_view home) {
  std::map<std::string, std::string, std::less<>> options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (!argument.starts_with("--")) reject("unexpected argument " + argument);
    const std::string_view rest = std::string_view(argument).substr(2);
    std::string name;
    std::string value;
    if (const std::size_t equals = rest.find('='); equals != std::string_view::npos) {
      name = rest.substr(0, equals);
      value = rest.substr(equals + 1);
    } else {
      name = rest;
      if (i + 1 >= arguments.size()) reject("--" + name + " needs a value");
      value = arguments[++i];
    }
    if (name != "title" && name != "body" && name != "level" && name != "open" && name != "id" &&
        name != "ttl") {
      reject("unknown option --" + name);
    }
    options[name] = std::move(value);
  }
  const auto take = [&options](std::string_view name) -> std::optional<std::string> {
    const auto found = options.find(name);
    if (found == options.end()) return std::nullopt;
    return found->second;
  };
  return make(AlertFields{take("title"), take("body"), take("level"), take("open"), take("id"),
                          take("ttl")},
              home);
}

AlertRequest make(const URLComponents& url, std::string_view home) {
  const std::optional<std::vector<URLQueryItem>> items = url.queryItems();
  if (asciiLowercased(url.scheme) != "tobrisk" || !url.host ||
      Text::lowercased(*url.host) != "alert" || !items) {
    reject("not a tobrisk://alert link");
  }
  AlertFields fields;
  for (const URLQueryItem& item : *items) {
    std::optional<std::string>* slot = nullptr;
    if (item.name == "title") {
      slot = &fields.title;
    } else if (item.name == "body") {
      slot = &fields.body;
    } else if (item.name == "level") {
      slot = &fields.level;
    } else if (item.name == "open") {
      slot = &fields.open;
    } else if (item.name == "id") {
      slot = &fields.id;
    } else if (item.name == "ttl") {
      slot = &fields.ttl;
    } else {
      reject("unknown parameter " + item.name);
    }
    *slot = item.value.value_or("");
  }
  return make(fields, home);
}

AlertRequest makeFromLink(std::string_view link, std::string_view home) {
  const std::optional<URLComponents> url = URLComponents::parse(link);
  if (!url) reject("not a tobrisk://alert link");
  return make(*url, home);
}

}  // namespace AlertValidator

}  // namespace tobrisk
