#include "Redactor.h"

#include <pcre2.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "Error.h"
#include "Regex.h"
#include "Text.h"
#include "TobriskPaths.h"

namespace tobrisk::Redactor {
namespace {

// PCRE2 used directly rather than through Regex: Regex compiles with PCRE2_MATCH_INVALID_UTF, under
// which every search re-checks the subject up to its end, so a long text with many matches (a
// heredoc of NAME=value lines, a base64 blob) would cost quadratic time. Here the text is valid
// UTF-8 (repaired first) and each search after the first skips the check. Same match type and
// limits as Regex, so the two are interchangeable.
class LinearPattern {
 public:
  LinearPattern(std::string_view pattern, bool caseless) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    const std::uint32_t flags = PCRE2_UTF | PCRE2_UCP | (caseless ? PCRE2_CASELESS : 0u);
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags,
                          &error, &offset, nullptr);
    if (code_ == nullptr) {
      throw Error("Invalid redaction pattern at offset " + std::to_string(offset));
    }
    context_ = pcre2_match_context_create(nullptr);
    if (context_ == nullptr) throw Error("Cannot compile a pattern: out of memory");
    pcre2_set_match_limit(context_, 10'000'000);
    pcre2_set_depth_limit(context_, 100'000);
  }
  LinearPattern(const LinearPattern&) = delete;
  LinearPattern& operator=(const LinearPattern&) = delete;
  ~LinearPattern() {
    pcre2_match_context_free(context_);
    pcre2_code_free(code_);
  }

  // Every non-overlapping match, left to right. The text must be valid UTF-8. A search that hits a
  // limit ends the list.
  std::vector<Regex::Match> searchAll(std::string_view text) const {
    std::vector<Regex::Match> matches;
    std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)> data(
        pcre2_match_data_create_from_pattern(code_, nullptr), pcre2_match_data_free);
    if (data == nullptr) return matches;
    const auto* bytes = reinterpret_cast<PCRE2_SPTR>(text.data());
    std::uint32_t options = 0;
    std::size_t start = 0;
    while (pcre2_match(code_, bytes, text.size(), start, options, data.get(), context_) > 0) {
      options = PCRE2_NO_UTF_CHECK;  // checked once, on the first search
      const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
      Regex::Match& match = matches.emplace_back();
      match.groups.resize(pcre2_get_ovector_count(data.get()));
      for (std::size_t i = 0; i < match.groups.size(); ++i) {
        if (ovector[2 * i] != PCRE2_UNSET) {
          match.groups[i] = {ovector[2 * i], ovector[2 * i + 1], true};
        }
      }
      start = match.end();
      // None of the patterns matches empty text; should one, move on by a character.
      if (match.begin() == match.end()) {
        if (start >= text.size()) break;
        start += Text::decodeAt(text, start).length;
      }
    }
    return matches;
  }

  std::string replaceAll(
      std::string_view text,
      const std::function<std::string(std::string_view, const Regex::Match&)>& replacement) const {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (const Regex::Match& match : searchAll(text)) {
      out.append(text.substr(copied, match.begin() - copied));
      out += replacement(text, match);
      copied = match.end();
    }
    out.append(text.substr(copied));
    return out;
  }
  std::string replaceAll(std::string_view text, std::string_view fixed) const {
    return replaceAll(
        text, [fixed](std::string_view, const Regex::Match&) { return std::string(fixed); });
  }

 private:
  pcre2_code* code_ = nullptr;
  pcre2_match_context* context_ = nullptr;
};

// The five masking rules and the token pattern, compiled together on first use. Every pattern is
// written so that no input makes it backtrack more than linearly: a quantified run is possessive
// or followed by a character it cannot contain.
struct Patterns {
  // 1: authorization values, keeping the header name and the scheme word.
  LinearPattern authorization{R"((authorization\s*[:=]\s*)((?:bearer|basic|token)\s+)?[^\s'"]+)",
                              true};
  // 2: bearer tokens.
  LinearPattern bearer{R"(\bbearer\s+[^\s'"]+)", true};
  // 3: options named after a secret: one or two dashes, a run of name characters ending in one of
  // the secret words (wholly after the dashes: "api-key=" alone is no option), "=" or white space
  // (group 1, kept), then the value. When a run does not qualify, (*SKIP) resumes the search after
  // it: a later dash of the same run cannot qualify either, and rescanning from each dash would be
  // quadratic. Only the secret words ignore case: a caseless class costs a case lookup per
  // character.
  LinearPattern secretOption{
      R"((-(?!(?i)(?<=api-|access-)key(?![A-Za-z0-9_-]))-?+[A-Za-z0-9_-]*+(*SKIP))"
      R"((?<=(?i)token|password|passwd|secret|apikey|api-key|api_key|accesskey|access-key|access_key))"
      R"([=\s]+)(?:"[^"]*"|'[^']*'|\S+))",
      false};
  // 4: every NAME=value.
  LinearPattern assignment{R"(\b([A-Za-z_][A-Za-z0-9_]*)=(?:"[^"]*"|'[^']*'|\S+))", false};
  // 5: published vendor key formats: AI model services, payment live/test keys, GitHub classic and
  // fine-grained tokens, chat-workspace tokens, cloud access key ids, cloud API keys.
  LinearPattern vendorKey{
      R"(\b(?:sk-[A-Za-z0-9_-]{6,}|(?:sk|rk)_(?:live|test)_[A-Za-z0-9]{6,})"
      R"(|gh[pousr]_[A-Za-z0-9]{10,}|github_pat_[A-Za-z0-9_]{10,}|xox[abprs]-[A-Za-z0-9-]{6,})"
      R"(|AKIA[A-Z0-9]{12,}|AIza[A-Za-z0-9_-]{20,}))",
      false};
  LinearPattern token{tokenPattern, false};
};

const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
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

std::string applyRules(const std::string& input) {
  const Patterns& p = patterns();
  std::string text =
      p.authorization.replaceAll(input, [](std::string_view s, const Regex::Match& m) {
        return group(s, m, 1) + group(s, m, 2) + std::string(mask);
      });
  text = p.bearer.replaceAll(text, "Bearer ***");
  text = p.secretOption.replaceAll(text, [](std::string_view s, const Regex::Match& m) {
    return group(s, m, 1) + std::string(mask);
  });
  text = p.assignment.replaceAll(text, [](std::string_view s, const Regex::Match& m) {
    return group(s, m, 1) + "=" + std::string(mask);
  });
  return p.vendorKey.replaceAll(text, mask);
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
  const std::vector<Regex::Match> matches = patterns().token.searchAll(text);
  if (matches.empty()) return std::string(text);
  // Built front to back, which gives the same text as replacing from the last match backwards.
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (const Regex::Match& match : matches) {
    const std::string_view candidate = match.view(text);
    const bool isPath = candidate.find('/') != std::string_view::npos &&
                        candidate.find('+') == std::string_view::npos;
    if (isPath || !looksSecret(candidate)) continue;
    out.append(text.substr(from, match.begin() - from));
    out += mask;
    from = match.end();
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

  text = replaceHighEntropy(applyRules(text));

  // Longer than maxLength exactly when the first maxLength characters are not all of it; counting
  // only those keeps a long text from being walked character by character.
  if (Text::prefixGraphemes(text, maxLength).size() < text.size()) {
    text = std::string(Text::prefixGraphemes(text, maxLength - 1)) + "\u2026";
  }
  return text;
}

}  // namespace tobrisk::Redactor
