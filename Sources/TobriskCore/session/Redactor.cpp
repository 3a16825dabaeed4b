#include "session/Redactor.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

#include "foundation/Regex.h"
#include "foundation/Text.h"
#include "session/TobriskPaths.h"

namespace tobrisk::Redactor {
namespace {

// The masking rules. Every pattern is written so that no input makes it backtrack more than
// linearly: a quantified run is possessive or followed by a character it cannot contain. Each is
// compiled on first use, and only once a literal it cannot match without is in the text: most
// commands need none of them, and compiling all costs a short-lived process more than its work.

// 1: authorization values, keeping the header name and the scheme word.
const Regex& authorizationRule() {
  static const Regex rule(R"((authorization\s*[:=]\s*)((?:bearer|basic|token)\s+)?[^\s'"]+)",
                          Regex::caseInsensitive);
  return rule;
}
// 2: bearer tokens.
const Regex& bearerRule() {
  static const Regex rule(R"(\bbearer\s+[^\s'"]+)", Regex::caseInsensitive);
  return rule;
}
// 3: options named after a secret: one or two dashes, a run of name characters ending in one of
// the secret words (wholly after the dashes: "api-key=" alone is no option), "=" or white space
// (group 1, kept), then the value. When a run does not qualify, (*SKIP) resumes the search after
// it: a later dash of the same run cannot qualify either, and rescanning from each dash would be
// quadratic. Only the secret words ignore case: a caseless class costs a case lookup per
// character.
const Regex& secretOptionRule() {
  static const Regex rule(
      R"((-(?!(?i)(?<=api-|access-)key(?![A-Za-z0-9_-]))-?+[A-Za-z0-9_-]*+(*SKIP))"
      R"((?<=(?i)token|password|passwd|secret|apikey|api-key|api_key|accesskey|access-key|access_key))"
      R"([=\s]+)(?:"[^"]*"|'[^']*'|\S+))");
  return rule;
}
// 4: every NAME=value.
const Regex& assignmentRule() {
  static const Regex rule(R"(\b([A-Za-z_][A-Za-z0-9_]*)=(?:"[^"]*"|'[^']*'|\S+))");
  return rule;
}
// 5: published vendor key formats: AI model services, payment live/test keys, GitHub classic and
// fine-grained tokens, chat-workspace tokens, cloud access key ids, cloud API keys.
const Regex& vendorKeyRule() {
  static const Regex rule(
      R"(\b(?:sk-[A-Za-z0-9_-]{6,}|(?:sk|rk)_(?:live|test)_[A-Za-z0-9]{6,})"
      R"(|gh[pousr]_[A-Za-z0-9]{10,}|github_pat_[A-Za-z0-9_]{10,}|xox[abprs]-[A-Za-z0-9-]{6,})"
      R"(|AKIA[A-Z0-9]{12,}|AIza[A-Za-z0-9_-]{20,}))");
  return rule;
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> literals) {
  for (std::string_view literal : literals) {
    if (text.find(literal) != std::string_view::npos) return true;
  }
  return false;
}

// Whether a caseless pattern made of these words could match: ASCII case aside, PCRE2 folds only
// KELVIN SIGN onto k and LONG S onto s, so text with either always runs the pattern.
bool mayContainCaseless(std::string_view text, std::initializer_list<std::string_view> words) {
  if (containsAny(text, {"\u212A", "\u017F"})) return true;
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return containsAny(lower, words);
}

bool isTokenCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '_' || c == '=' || c == '.' || c == '-';
}

// The matches of tokenPattern, found without a regular expression: the class is ASCII and the
// run greedy, so they are exactly the maximal runs of at least 21 token characters.
std::vector<std::string_view> tokenRuns(std::string_view text) {
  constexpr std::size_t minimum = 21;
  std::vector<std::string_view> runs;
  for (std::size_t i = 0; i < text.size();) {
    if (!isTokenCharacter(text[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && isTokenCharacter(text[i])) ++i;
    if (i - start >= minimum) runs.push_back(text.substr(start, i - start));
  }
  return runs;
}

// Every line break (CR LF counted once) and every tab becomes one space, so the result is one line.
std::string foldLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Text::Decoded d = Text::decodeAt(text, i);
    if (d.scalar == '\t' || Text::isNewline(d.scalar)) {
      out += ' ';
      if (d.scalar == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.append(text, i, d.length);
    }
    i += d.length;
  }
  return out;
}

void replaceOccurrences(std::string& text, std::string_view needle, std::string_view with) {
  if (needle.empty() || text.find(needle) == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, from)) {
    out.append(text, from, at - from);
    out += with;
    from = at + needle.size();
  }
  out.append(text, from, std::string::npos);
  text = std::move(out);
}

std::string group(std::string_view subject, const Regex::Match& match, std::size_t index) {
  return std::string(match.view(subject, index));
}

std::string applyRules(std::string text) {
  if (mayContainCaseless(text, {"authorization"})) {
    text = authorizationRule().replaceAll(text, [](std::string_view s, const Regex::Match& m) {
      return group(s, m, 1) + group(s, m, 2) + std::string(mask);
    });
  }
  if (mayContainCaseless(text, {"bearer"})) text = bearerRule().replaceAll(text, "Bearer ***");
  // Every secret word holds one of these.
  if (text.find('-') != std::string::npos &&
      mayContainCaseless(text, {"token", "passw", "secret", "key"})) {
    text = secretOptionRule().replaceAll(text, [](std::string_view s, const Regex::Match& m) {
      return group(s, m, 1) + std::string(mask);
    });
  }
  if (text.find('=') != std::string::npos) {
    text = assignmentRule().replaceAll(text, [](std::string_view s, const Regex::Match& m) {
      return group(s, m, 1) + "=" + std::string(mask);
    });
  }
  if (containsAny(text, {"sk-", "sk_", "rk_", "ghp_", "gho_", "ghu_", "ghs_", "ghr_", "github_pat_",
                         "xox", "AKIA", "AIza"})) {
    text = vendorKeyRule().replaceAll(text, mask);
  }
  return text;
}

}  // namespace

bool looksSecret(std::string_view token) {
  if (token.empty()) return false;
  bool hasNumber = false;
  bool hasCased = false;
  double entropy = 0;
  auto addCounts = [&entropy](const auto& counts, double n) {
    for (const auto& count : counts) {
      const double c = static_cast<double>(count);
      if (c > 0) entropy -= (c / n) * std::log2(c / n);
    }
  };
  if (Text::isASCII(token)) {
    std::array<std::size_t, 128> counts{};
    for (unsigned char c : token) {
      ++counts[c];
      hasNumber = hasNumber || (c >= '0' && c <= '9');
      hasCased = hasCased || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    }
    addCounts(counts, static_cast<double>(token.size()));
  } else {
    for (char32_t c : Text::decode(token)) {
      hasNumber = hasNumber || Text::isNumeric(c);
      hasCased = hasCased || Text::isUppercase(c) || Text::isLowercase(c);
    }
    std::map<std::string_view, std::size_t> byCharacter;
    const std::vector<std::string_view> characters = Text::graphemes(token);
    for (std::string_view character : characters) ++byCharacter[character];
    std::vector<std::size_t> counts;
    counts.reserve(byCharacter.size());
    for (const auto& [character, count] : byCharacter) counts.push_back(count);
    addCounts(counts, static_cast<double>(characters.size()));
  }
  return hasNumber && hasCased && entropy >= 3.5;
}

std::string replaceHighEntropy(std::string_view text) {
  const std::vector<std::string_view> runs = tokenRuns(text);
  if (runs.empty()) return std::string(text);
  // Built front to back, which gives the same text as replacing from the last match backwards.
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::string_view candidate : runs) {
    const bool isPath = candidate.find('/') != std::string_view::npos &&
                        candidate.find('+') == std::string_view::npos;
    if (isPath || !looksSecret(candidate)) continue;
    const std::size_t begin = static_cast<std::size_t>(candidate.data() - text.data());
    out.append(text.substr(from, begin - from));
    out += mask;
    from = begin + candidate.size();
  }
  out.append(text.substr(from));
  return out;
}

std::string redact(std::string_view text, std::optional<std::string_view> projectDir) {
  return redact(text, projectDir, TobriskPaths::home().string());
}

std::string redact(std::string_view input, std::optional<std::string_view> projectDir,
                   std::string_view home) {
  std::string text = foldLines(Text::isValidUTF8(input) ? input : Text::repairUTF8(input));
  text = std::string(Text::trimmed(text));
  if (text.empty()) return text;
  // Paths are compared under canonical equivalence: bring both sides to NFC when either is not
  // plain ASCII.
  auto normal = [](std::string_view s) {
    return Text::isNFCQuick(s) ? std::string(s) : Text::nfc(s);
  };
  text = normal(text);

  if (projectDir && !projectDir->empty() && *projectDir != "/") {
    std::string folder = normal(*projectDir);
    if (folder.back() != '/') folder += '/';
    replaceOccurrences(text, folder, "");
  }
  while (!home.empty() && home.back() == '/') home.remove_suffix(1);
  if (!home.empty()) replaceOccurrences(text, normal(home) + "/", "~/");

  text = replaceHighEntropy(applyRules(std::move(text)));

  // Longer than maxLength exactly when the first maxLength characters are not all of it; counting
  // only those keeps a long text from being walked character by character.
  if (Text::prefixGraphemes(text, maxLength).size() < text.size()) {
    text = std::string(Text::prefixGraphemes(text, maxLength - 1)) + "\u2026";
  }
  return text;
}

}  // namespace tobrisk::Redactor
