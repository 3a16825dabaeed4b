#include "activity/ClipboardClassifier.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/OrderedJSON.h"
#include "foundation/Regex.h"
#include "foundation/Text.h"

namespace tobrisk::ClipboardClassifier {

namespace {

// Patterns run over up to a megabyte of copied text on every clipboard change, so the app JIT
// compiles them; the relay and the tool never call the classifier and never compile them.
constexpr std::uint32_t jit = Regex::jit;

// Families 1 to 17 of the secret patterns, each with the literal text (one of two, at most) that
// any match must contain: over a megabyte, a plain search for it is far cheaper than the pattern,
// which then runs only where it can match.
struct SecretPattern {
  std::string_view source;
  std::array<std::string_view, 2> needs;  // empty: no literal to look for first
};

constexpr SecretPattern secretSources[] = {
    // PEM private-key blocks of any key type, and the PGP form that ends in BLOCK.
    {R"(-----BEGIN (?:[A-Z0-9]+ )*PRIVATE KEY(?: BLOCK)?-----)", {"PRIVATE KEY"}},
    // AI-service API keys (sk-, sk-proj-, sk-ant-...).
    {R"(\bsk-[A-Za-z0-9_-]{16,})", {"sk-"}},
    // Payment-service secret, publishable and restricted keys.
    {R"(\b[spr]k_(?:live|test)_[A-Za-z0-9]{16,})", {"k_live_", "k_test_"}},
    // Payment-service webhook signing secrets.
    {R"(\bwhsec_[A-Za-z0-9]{16,})", {"whsec_"}},
    // Code-hosting personal, OAuth, user-to-server, server-to-server and refresh tokens.
    {R"(\bgh[pousr]_[A-Za-z0-9]{30,})", {"gh"}},
    // Code-hosting fine-grained personal access tokens.
    {R"(\bgithub_pat_[A-Za-z0-9_]{30,})", {"github_pat_"}},
    // A second code-hosting service's personal access tokens.
    {R"(\bglpat-[A-Za-z0-9_-]{20,})", {"glpat-"}},
    // Team-chat bot, app, user, refresh and session tokens.
    {R"(\bxox[baprs]-[A-Za-z0-9-]{10,})", {"xox"}},
    // Cloud access-key ids, long-term and temporary.
    {R"(\b(?:AKIA|ASIA)[A-Z0-9]{16}\b)", {"AKIA", "ASIA"}},
    // A second cloud's API keys.
    {R"(\bAIza[A-Za-z0-9_-]{35}\b)", {"AIza"}},
    // Package-registry tokens.
    {R"(\bnpm_[A-Za-z0-9]{36}\b)", {"npm_"}},
    // Model-hub tokens.
    {R"(\bhf_[A-Za-z0-9]{30,})", {"hf_"}},
    // E-mail-delivery service keys.
    {R"(\bSG\.[A-Za-z0-9_-]{16,}\.[A-Za-z0-9_-]{16,})", {"SG."}},
    // Online-shop platform access, custom-app, private-app and shared-secret tokens.
    {R"(\bshp(?:at|ca|pa|ss)_[a-f0-9]{32})", {"shp"}},
    // JSON Web Tokens: a Base64url JSON header always begins with eyJ.
    {R"(\beyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,})", {"eyJ"}},
    // Bearer credentials, in any case.
    {R"((?i)\bbearer\s+[A-Za-z0-9._~+/=-]{20,})", {}},
    // Credentials inside a URL.
    {R"(://[^/\s:@]+:[^/\s@]{3,}@)", {"://"}},
};

struct CompiledSecretPattern {
  Regex regex;
  std::array<std::string_view, 2> needs;

  bool matches(std::string_view text) const {
    // glibc's memmem beats string_view::find, which compares at every match of the first byte.
    auto has = [text](std::string_view part) {
      return ::memmem(text.data(), text.size(), part.data(), part.size()) != nullptr;
    };
    if (!needs[0].empty() && !has(needs[0]) && (needs[1].empty() || !has(needs[1]))) return false;
    return regex.contains(text);
  }
};

// Family 18 is isSecretAssignment. A pattern this PCRE2 refuses is left out rather than taking
// the others with it.
const std::vector<CompiledSecretPattern>& secretPatterns() {
  static const std::vector<CompiledSecretPattern> patterns = [] {
    std::vector<CompiledSecretPattern> compiled;
    for (const SecretPattern& pattern : secretSources) {
      try {
        compiled.push_back({Regex(pattern.source, jit), pattern.needs});
      } catch (const Error&) {
      }
    }
    return compiled;
  }();
  return patterns;
}

bool isNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-';
}

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A secret word in any case at `at`: api key, auth key, private key or access key (joined or with
// "_" or "-" between), secret, token, passwd, password, pwd.
bool secretWordAt(std::string_view text, std::size_t at) {
  auto word = [&](std::size_t& i, std::string_view w) {
    if (text.size() - i < w.size()) return false;
    for (std::size_t k = 0; k < w.size(); ++k)
      if (lowerASCII(text[i + k]) != w[k]) return false;
    i += w.size();
    return true;
  };
  for (std::string_view single : {"secret", "token", "passwd", "password", "pwd"}) {
    std::size_t i = at;
    if (word(i, single)) return true;
  }
  for (std::string_view first : {"api", "auth", "private", "access"}) {
    std::size_t i = at;
    if (!word(i, first)) continue;
    if (i < text.size() && (text[i] == '_' || text[i] == '-')) {
      std::size_t j = i + 1;
      if (word(j, "key")) return true;
    }
    if (word(i, "key")) return true;
  }
  return false;
}

bool isWhitespaceAt(std::string_view text, std::size_t at, std::size_t& length) {
  const unsigned char c = static_cast<unsigned char>(text[at]);
  if (c < 0x80) {
    length = 1;
    return c == ' ' || (c >= '\t' && c <= '\r');
  }
  const Text::Decoded d = Text::decodeAt(text, at);
  length = d.length;
  return Text::isWhitespace(d.scalar);
}

// After a name: an optional quote, white space, ":" or "=", white space, an optional quote, and 8
// characters that are neither white space, a quote, a comma nor a semicolon.
bool assignmentFollows(std::string_view text, std::size_t at) {
  std::size_t length = 0;
  if (at < text.size() && (text[at] == '\'' || text[at] == '"')) ++at;
  while (at < text.size() && isWhitespaceAt(text, at, length)) at += length;
  if (at >= text.size() || (text[at] != ':' && text[at] != '=')) return false;
  ++at;
  while (at < text.size() && isWhitespaceAt(text, at, length)) at += length;
  if (at < text.size() && (text[at] == '\'' || text[at] == '"')) ++at;
  for (int count = 0; count < 8; ++count) {
    if (at >= text.size()) return false;
    const char c = text[at];
    if (c == '\'' || c == '"' || c == ',' || c == ';' || isWhitespaceAt(text, at, length))
      return false;
    at += length;
  }
  return true;
}

// Family 18, secret-looking assignments: at a word start, a name of letters, digits, "_", "." and
// "-" that holds a secret word, then the assignment. As one pattern,
// \b[A-Za-z0-9_.-]*(?:words)[A-Za-z0-9_.-]*..., it backtracks through every word of a megabyte
// of text, so it is matched by hand, in one pass over the runs of name characters. Inside a run a
// word start lies at the run's start and after each "." or "-", so a secret word is at or after a
// word start unless it sits in the run's first part and a letter or number of another script
// stands right before the run (a word character, so no word start there).
bool isSecretAssignment(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!isNameCharacter(text[i])) {
      ++i;
      continue;
    }
    const std::size_t runStart = i;
    while (i < text.size() && isNameCharacter(text[i])) ++i;
    const std::size_t runEnd = i;
    if (!assignmentFollows(text, runEnd)) continue;
    bool wordStartBefore = runStart == 0 || static_cast<unsigned char>(text[runStart - 1]) < 0x80;
    if (!wordStartBefore) {
      std::size_t lead = runStart - 1;
      while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
      const char32_t before = Text::decodeAt(text, lead).scalar;
      wordStartBefore = !Text::isLetter(before) && !Text::isNumeric(before);
    }
    for (std::size_t at = runStart; at < runEnd; ++at) {
      if (text[at] == '.' || text[at] == '-') wordStartBefore = true;
      if (wordStartBefore && secretWordAt(text.substr(0, runEnd), at)) return true;
    }
  }
  return false;
}

const Regex& framePattern() {
  static const Regex pattern(R"(^\s+at\s+\S|^\s*File ".*", line \d+)", jit);
  return pattern;
}

// At most n characters (grapheme clusters), without counting a long text to its end.
bool atMostCharacters(std::string_view text, std::size_t n) {
  return Text::prefixGraphemes(text, n).size() == text.size();
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string_view trimSpacesAndTabs(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// ---- Card numbers ----

// The value of a decimal digit of any script: Unicode keeps each script's digits 0 to 9 in one
// ascending run, so the value is the distance from the start of the run, modulo 10.
int digitValue(char32_t c) {
  char32_t start = c;
  while (start > 0 && c - start < 100 && Text::isDecimalDigit(start - 1)) --start;
  return static_cast<int>((c - start) % 10);
}

bool isCardNumber(std::string_view text) {
  if (!atMostCharacters(text, 23)) return false;
  std::vector<int> digits;
  for (std::string_view character : Text::graphemes(text)) {
    if (character == " " || character == "-") continue;
    const Text::Decoded first = Text::decodeAt(character, 0);
    if (!Text::isNumeric(first.scalar)) return false;
    // Only a lone decimal digit carries a whole-number value; other numerals are allowed but
    // give no digit.
    if (first.length == character.size() && Text::isDecimalDigit(first.scalar)) {
      digits.push_back(digitValue(first.scalar));
    }
  }
  if (digits.size() < 13 || digits.size() > 19) return false;
  int sum = 0;
  bool doubled = false;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    int d = *it;
    if (doubled) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
    doubled = !doubled;
  }
  return sum % 10 == 0;
}

// ---- Long tokens ----

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isLongToken(std::string_view text) {
  // Every allowed character is ASCII, so once they are checked bytes count characters.
  bool letter = false, digit = false;
  for (char c : text) {
    const bool isLetter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool isDigit = c >= '0' && c <= '9';
    if (!isLetter && !isDigit && std::string_view("_-+/=.").find(c) == std::string_view::npos)
      return false;
    letter = letter || isLetter;
    digit = digit || isDigit;
  }
  if (text.size() < 24 || text.size() > 512 || !letter || !digit) return false;
  if (startsWith(text, "/") || startsWith(text, "./") || startsWith(text, "~")) return false;
  if (text.size() >= 4 && Text::lowercased(text.substr(0, 4)) == "http") return false;
  const bool allHex = std::all_of(text.begin(), text.end(), isHex);
  // Commit ids and digests.
  if ((text.size() == 40 || text.size() == 64) && allHex) return false;
  // UUIDs.
  if (text.size() == 36 && std::count(text.begin(), text.end(), '-') == 4 &&
      std::all_of(text.begin(), text.end(), [](char c) { return isHex(c) || c == '-'; }))
    return false;
  // Reverse-DNS identifiers such as com.example.app2.
  static const Regex dottedName(R"([A-Za-z][A-Za-z0-9]*(?:\.[A-Za-z][A-Za-z0-9]*){2,})");
  return !dottedName.matchesWhole(text);
}

// ---- Stack traces ----

// Split at every line-break character, each one on its own, keeping empty lines (so CR LF leaves
// an empty line behind).
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0, i = 0;
  while (i < text.size()) {
    const Text::Decoded d = Text::decodeAt(text, i);
    if (Text::isNewline(d.scalar)) {
      lines.push_back(text.substr(start, i - start));
      start = i + d.length;
    }
    i += d.length;
  }
  lines.push_back(text.substr(start));
  return lines;
}

bool isFrame(std::string_view line) { return framePattern().search(line).has_value(); }

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

std::string foldHomes(const std::string& text) {
  static const Regex macHome(R"(/Users/[^/\s"')]+/)");
  static const Regex linuxHome(R"(/home/[^/\s"')]+/)");
  static const Regex windowsHome(R"([A-Za-z]:\\Users\\[^\\\s"')]+\\)");
  std::string folded = macHome.replaceAll(text, "~/");
  folded = linuxHome.replaceAll(folded, "~/");
  return windowsHome.replaceAll(folded, "~\\");
}

std::string exceptionName(std::string_view line) {
  static const Regex name(R"([A-Za-z_][\w.$]*(?:Error|Exception))");
  if (auto m = name.search(line)) return std::string(m->view(line));
  std::size_t start = 0;
  while (start <= line.size()) {
    std::size_t colon = line.find(':', start);
    if (colon == std::string_view::npos) colon = line.size();
    const std::string_view piece = Text::trimmed(line.substr(start, colon - start));
    if (!piece.empty()) return std::string(piece);
    start = colon + 1;
  }
  return "Trace";
}

struct TraceParts {
  std::vector<std::string> kept;
  std::string_view exceptionLine;
  std::int64_t omitted = 0;
};

std::int64_t omittedOf(std::size_t frames) {
  return frames > static_cast<std::size_t>(keptFrames)
             ? static_cast<std::int64_t>(frames) - keptFrames
             : 0;
}

std::optional<TraceParts> tracebackForm(const std::vector<std::string_view>& lines,
                                        std::size_t start) {
  if (lines.size() - start < 2) return std::nullopt;
  std::vector<std::vector<std::string_view>> frames;
  std::vector<std::string_view> tail;
  for (std::size_t i = start + 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::string_view bare = trimSpacesAndTabs(line);
    if (startsWith(bare, "File \"")) {
      frames.push_back({line});
    } else if (bare.empty()) {
      continue;
    } else if ((line.front() == ' ' || line.front() == '\t') && !frames.empty() && tail.empty()) {
      frames.back().push_back(line);  // the source line and the markers under it
    } else {
      tail.push_back(line);
    }
  }
  if (frames.empty()) return std::nullopt;

  TraceParts parts;
  parts.omitted = omittedOf(frames.size());
  parts.kept.emplace_back(lines[start]);
  if (parts.omitted > 0) {
    parts.kept.push_back("  ... (" + std::to_string(parts.omitted) + " earlier frames left out)");
  }
  for (std::size_t f = static_cast<std::size_t>(parts.omitted); f < frames.size(); ++f)
    for (std::string_view line : frames[f]) parts.kept.emplace_back(line);
  for (std::string_view line : tail) parts.kept.emplace_back(line);
  // The exception itself, not the lines that chain one exception to the next.
  for (auto it = tail.rbegin(); it != tail.rend(); ++it) {
    if (!startsWith(*it, "During handling") && !startsWith(*it, "The above exception")) {
      parts.exceptionLine = *it;
      return parts;
    }
  }
  if (!tail.empty()) parts.exceptionLine = tail.back();
  return parts;
}

TraceParts frameListForm(const std::vector<std::string_view>& lines) {
  std::size_t first = 0;
  while (first < lines.size() && !isFrame(lines[first])) ++first;
  std::size_t end = first;
  while (end < lines.size() && isFrame(lines[end])) ++end;

  TraceParts parts;
  for (std::size_t i = 0; i < first; ++i) {
    if (trimSpacesAndTabs(lines[i]).empty()) continue;
    if (parts.kept.empty()) parts.exceptionLine = lines[i];
    parts.kept.emplace_back(lines[i]);
  }
  const std::size_t frames = end - first;
  parts.omitted = omittedOf(frames);
  for (std::size_t i = first; i < first + std::min<std::size_t>(frames, keptFrames); ++i)
    parts.kept.emplace_back(lines[i]);
  if (parts.omitted > 0) {
    parts.kept.push_back("    ... (" + std::to_string(parts.omitted) + " more frames left out)");
  }
  return parts;
}

std::optional<ClipboardAction::Trace> trace(std::string_view text) {
  if (text.find("Error") == std::string_view::npos &&
      text.find("Exception") == std::string_view::npos &&
      text.find("Traceback") == std::string_view::npos)
    return std::nullopt;
  const std::vector<std::string_view> lines = splitLines(text);
  if (lines.size() < 3) return std::nullopt;
  int frameLines = 0;
  for (std::string_view line : lines)
    if (isFrame(line) && ++frameLines == 2) break;
  if (frameLines < 2) return std::nullopt;

  std::optional<std::size_t> traceback;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (startsWith(lines[i], "Traceback (most recent call last)")) traceback = i;
  std::optional<TraceParts> parts;
  if (traceback) {
    parts = tracebackForm(lines, *traceback);
    if (!parts) return std::nullopt;
  } else {
    parts = frameListForm(lines);
  }
  return ClipboardAction::Trace{exceptionName(parts->exceptionLine), foldHomes(join(parts->kept)),
                                parts->omitted};
}

// ---- JSON ----

std::optional<ClipboardAction::JSON> json(std::string_view text) {
  if (text.front() != '{' && text.front() != '[') return std::nullopt;
  if (atMostCharacters(text, 40)) return std::nullopt;
  JSONValue value;
  try {
    value = OrderedJSON::parse(text);
  } catch (const JSONParseError&) {
    return std::nullopt;
  }
  ClipboardAction::JSON result;
  if (const JSONValue::Object* object = value.objectValue()) {
    result.count = static_cast<std::int64_t>(object->size());
  } else if (const JSONValue::Array* array = value.arrayValue()) {
    result.isArray = true;
    result.count = static_cast<std::int64_t>(array->size());
  } else {
    return std::nullopt;
  }
  std::string written;
  OrderedJSON::write(value, 0, "  ", written);
  if (written.size() <= jsonLimit) {
    result.formatted = std::move(written);
  } else {
    // A character cut in two at the limit becomes U+FFFD.
    result.formatted = Text::repairUTF8(std::string_view(written).substr(0, jsonLimit));
    result.droppedBytes = static_cast<std::int64_t>(written.size()) -
                          static_cast<std::int64_t>(result.formatted.size());
  }
  return result;
}

// ---- Colours ----

double clamp01(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }

std::optional<ClipboardAction::Color> hexColor(std::string_view text) {
  static const Regex pattern("#([0-9A-Fa-f]{3}|[0-9A-Fa-f]{4}|[0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})");
  if (!pattern.matchesWhole(text)) return std::nullopt;
  std::string digits(text.substr(1));
  if (digits.size() <= 4) {
    std::string doubled;
    for (char c : digits) doubled.append(2, c);
    digits = doubled;
  }
  double components[4] = {0, 0, 0, 1};
  for (std::size_t i = 0; i * 2 < digits.size(); ++i) {
    unsigned value = 0;
    std::from_chars(digits.data() + i * 2, digits.data() + i * 2 + 2, value, 16);
    components[i] = value / 255.0;
  }
  return ClipboardAction::Color{std::string(text), components[0], components[1], components[2],
                                components[3]};
}

// One number of the functional form and its unit ("", "%" or "deg" in any case).
struct Number {
  double value = 0;
  std::string unit;
};

Number numberAt(std::string_view text, const Regex::Match& m, std::size_t group) {
  Number n;
  const std::string_view digits = m.view(text, group);
  std::from_chars(digits.data(), digits.data() + digits.size(), n.value);
  n.unit = Text::lowercased(m.view(text, group + 1));
  return n;
}

// CSS Color: one channel of the HSL-to-RGB conversion.
double hueChannel(double p, double q, double t) {
  t -= std::floor(t);
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 1.0 / 2) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

std::optional<ClipboardAction::Color> functionalColor(std::string_view text) {
  // [0-9], not \d: a digit of another script would match here but not read as a number.
  static const Regex pattern(R"((rgba?|hsla?)\(\s*)"
                             R"((-?[0-9]*\.?[0-9]+)(%|deg)?\s*(?:,|\s)\s*)"
                             R"((-?[0-9]*\.?[0-9]+)(%|deg)?\s*(?:,|\s)\s*)"
                             R"((-?[0-9]*\.?[0-9]+)(%|deg)?)"
                             R"((?:\s*[,/]\s*(-?[0-9]*\.?[0-9]+)(%|deg)?)?\s*\))",
                             Regex::caseInsensitive);
  if (!pattern.matchesWhole(text)) return std::nullopt;
  const std::optional<Regex::Match> m = pattern.search(text);
  if (!m) return std::nullopt;
  const std::string name = Text::lowercased(m->view(text, 1));
  const Number a = numberAt(text, *m, 2), b = numberAt(text, *m, 4), c = numberAt(text, *m, 6);

  ClipboardAction::Color color;
  color.original = std::string(text);
  if (startsWith(name, "rgb")) {
    auto channel = [](const Number& n) { return clamp01(n.value / (n.unit == "%" ? 100 : 255)); };
    color.red = channel(a);
    color.green = channel(b);
    color.blue = channel(c);
  } else {
    double hue = std::fmod(a.value, 360.0);
    if (hue < 0) hue += 360;
    const double s = clamp01(b.value / 100), l = clamp01(c.value / 100);
    if (s == 0) {
      color.red = color.green = color.blue = l;
    } else {
      const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
      const double p = 2 * l - q;
      const double h = hue / 360;
      color.red = hueChannel(p, q, h + 1.0 / 3);
      color.green = hueChannel(p, q, h);
      color.blue = hueChannel(p, q, h - 1.0 / 3);
    }
  }
  if (m->has(8)) {
    const Number alpha = numberAt(text, *m, 8);
    color.alpha = clamp01(alpha.unit == "%" ? alpha.value / 100 : alpha.value);
  }
  return color;
}

std::optional<ClipboardAction::Color> color(std::string_view text) {
  if (!atMostCharacters(text, 64) || text.find('\n') != std::string_view::npos) return std::nullopt;
  const std::string_view original = trimSpacesAndTabs(text);
  if (auto hex = hexColor(original)) return hex;
  return functionalColor(original);
}

}  // namespace

std::optional<ClipboardAction> classify(std::string_view input) {
  if (input.size() > maxBytes) return std::nullopt;
  const bool valid = Text::isValidUTF8(input);
  const std::string repaired = valid ? std::string() : Text::repairUTF8(input);
  const std::string_view text = Text::trimmed(valid ? input : std::string_view(repaired));
  if (text.empty()) return std::nullopt;

  for (const CompiledSecretPattern& pattern : secretPatterns())
    if (pattern.matches(text)) return ClipboardAction{ClipboardAction::Secret{}};
  if (isSecretAssignment(text)) return ClipboardAction{ClipboardAction::Secret{}};
  if (isCardNumber(text) || isLongToken(text)) return ClipboardAction{ClipboardAction::Secret{}};
  if (auto t = trace(text)) return ClipboardAction{std::move(*t)};
  if (auto j = json(text)) return ClipboardAction{std::move(*j)};
  if (auto c = color(text)) return ClipboardAction{std::move(*c)};
  return std::nullopt;
}

}  // namespace tobrisk::ClipboardClassifier
