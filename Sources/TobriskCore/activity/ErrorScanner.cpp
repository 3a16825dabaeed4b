#include "activity/ErrorScanner.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/Text.h"

namespace tobrisk {
namespace {

// Longest pending text kept before it is cut to its last maxPending characters; cutting is exact
// at any moment (the last characters of the last characters are the last characters), so it is
// done only now and then, and always before the pending text becomes part of a line.
constexpr std::size_t pendingSlack = 65536;

bool isASCII(std::string_view text) { return Text::isASCII(text); }

void appendRepaired(std::string& to, std::string_view bytes) {
  if (isASCII(bytes) || Text::isValidUTF8(bytes)) {
    to.append(bytes);
  } else {
    to.append(Text::repairUTF8(bytes));
  }
}

// Where a multi-byte character that the chunk cuts off begins, or the chunk's size when none is cut.
std::size_t cutCharacterStart(std::string_view bytes) {
  std::size_t stop = bytes.size() > 3 ? bytes.size() - 3 : 0;
  for (std::size_t i = bytes.size(); i > stop; --i) {
    auto byte = static_cast<unsigned char>(bytes[i - 1]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: keep looking for its lead
    std::size_t need = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return bytes.size() - (i - 1) < need ? i - 1 : bytes.size();
  }
  return bytes.size();
}

// The length in bytes of the character (grapheme cluster) that begins at `at` of valid UTF-8.
// Between two ASCII bytes there is always a boundary, except inside CR LF.
std::size_t clusterLength(std::string_view text, std::size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c < 0x80) {
    if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') return 2;
    if (at + 1 >= text.size() || static_cast<unsigned char>(text[at + 1]) < 0x80) return 1;
  }
  return Text::prefixGraphemes(text.substr(at), 1).size();
}

// Keeps only the last maxPending characters.
void keepLastCharacters(std::string& pending, std::size_t count) {
  if (pending.size() <= count) return;  // never more characters than bytes
  if (isASCII(pending)) {
    pending.erase(0, pending.size() - count);  // no "\n" here, so no CR LF either
    return;
  }
  std::vector<std::string_view> chars = Text::graphemes(pending);
  if (chars.size() <= count) return;
  std::string_view keep = chars[chars.size() - count];
  pending.erase(0, static_cast<std::size_t>(keep.data() - pending.data()));
}

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// A matcher of the error words in lower case, one byte at a time: state 0 is the start, and a
// state of its own ends every word. Built once; only read afterwards.
class ErrorWords {
 public:
  static const ErrorWords& shared() {
    static const ErrorWords words;
    return words;
  }
  static constexpr std::uint8_t found = 0xFF;
  std::uint8_t next(std::uint8_t state, unsigned char byte) const { return table_[state][byte]; }

 private:
  ErrorWords() {
    // The states are the prefixes of the words; from each, a byte leads to the longest prefix
    // that ends the text seen so far (the Aho-Corasick automaton, made total).
    const std::vector<std::string> words = {"error",     "failed", "fatal", "fail ",
                                            "assertion", "\u2716", "\u2717"};
    std::vector<std::string> prefixes = {""};
    for (const std::string& word : words) {
      for (std::size_t n = 1; n < word.size(); ++n) {
        if (std::find(prefixes.begin(), prefixes.end(), word.substr(0, n)) == prefixes.end())
          prefixes.push_back(word.substr(0, n));
      }
    }
    table_.assign(prefixes.size(), {});
    for (std::size_t state = 0; state < prefixes.size(); ++state) {
      for (int byte = 0; byte < 256; ++byte) {
        const std::string seen = prefixes[state] + static_cast<char>(byte);
        std::uint8_t target = 0;
        std::size_t best = 0;
        for (std::size_t start = 0; start < seen.size() && target != found; ++start) {
          const std::string_view tail = std::string_view(seen).substr(start);
          if (std::find(words.begin(), words.end(), tail) != words.end()) target = found;
        }
        for (std::size_t other = 1; other < prefixes.size() && target != found; ++other) {
          const std::string& prefix = prefixes[other];
          if (prefix.size() > best && seen.ends_with(prefix)) {
            best = prefix.size();
            target = static_cast<std::uint8_t>(other);
          }
        }
        table_[state][static_cast<std::size_t>(byte)] = target;
      }
    }
  }
  std::vector<std::array<std::uint8_t, 256>> table_;
};

// Whether a line holding byte k may read as an error or needs a closer look: a control byte
// that cleaning takes away (it may join two halves of a word), an error word starting here in
// any letter case, or the first bytes of ✖ or ✗.
bool suspectAt(std::string_view text, std::size_t k) {
  const auto c = static_cast<unsigned char>(text[k]);
  if (c < 0x20) return c != '\n' && c != '\t' && c != '\r';
  if (c == 0xE2) return k + 1 < text.size() && static_cast<unsigned char>(text[k + 1]) == 0x9C;
  const char lower = static_cast<char>(c | 0x20);
  if (lower != 'e' && lower != 'f' && lower != 'a') return false;
  for (std::string_view word : {"error", "failed", "fatal", "fail ", "assertion"}) {
    if (word.front() != lower || text.size() - k < word.size()) continue;
    bool same = true;
    for (std::size_t i = 1; i < word.size() && same; ++i) same = lowerASCII(text[k + i]) == word[i];
    if (same) return true;
  }
  return false;
}

// The first suspect byte at or after `from` and before `to`, or `to`. Sixteen bytes at a time, by
// the letter pairs every word holds ("rr" of error, "fa" of fail and fatal, "ss" of assertion,
// with bit 0x20 set as lower case has it) and the control bytes; only a block with one of them
// is looked at byte by byte.
std::size_t findSuspect(std::string_view text, std::size_t from, std::size_t to) {
  using Bytes = unsigned char __attribute__((vector_size(16)));
  using Flags = signed char __attribute__((vector_size(16)));
  auto load = [&](std::size_t at) {
    Bytes v;
    std::memcpy(&v, text.data() + at, sizeof v);
    return v;
  };
  std::size_t p = from;
  for (; p + 17 <= text.size() && p < to; p += 16) {
    const Bytes a = load(p), b = load(p + 1);
    const Bytes la = a | 0x20, lb = b | 0x20;
    const Flags flags = ((la == 'r') & (lb == 'r')) | ((la == 'f') & (lb == 'a')) |
                        ((la == 's') & (lb == 's')) | ((a == 0xE2) & (b == 0x9C)) |
                        ((a < 0x20) & (a != '\n') & (a != '\t') & (a != '\r'));
    std::uint64_t halves[2];
    std::memcpy(halves, &flags, sizeof halves);
    if ((halves[0] | halves[1]) == 0) continue;
    // A word may start up to two bytes before its pair.
    for (std::size_t k = p >= from + 2 ? p - 2 : from; k < p + 16 && k < to; ++k) {
      if (suspectAt(text, k)) return k;
    }
  }
  for (; p < to; ++p) {
    if (suspectAt(text, p)) return p;
  }
  return to;
}

}  // namespace

void ErrorScanner::feed(std::string_view bytes, bool isStderr) {
  Stream& s = stream(isStderr);
  std::string joined;
  if (!s.partial.empty()) {
    joined = s.partial;
    joined.append(bytes);
    bytes = joined;
  }
  const std::size_t cut = cutCharacterStart(bytes);
  const std::string_view whole = bytes.substr(0, cut);
  s.partial.assign(bytes.substr(cut));

  // Complete lines: the one that finishes the pending text is taken at once; the others are
  // views into this chunk, cleaned only when they may matter, and the last of them that is not
  // empty once cleaned becomes lastLine after the loop.
  const auto* lastFeed = static_cast<const char*>(::memrchr(whole.data(), '\n', whole.size()));
  const std::size_t linesEnd = lastFeed ? static_cast<std::size_t>(lastFeed - whole.data()) + 1 : 0;
  auto lineEndingAt = [&](std::size_t from) {
    return static_cast<std::size_t>(
        static_cast<const char*>(std::memchr(whole.data() + from, '\n', linesEnd - from)) -
        whole.data());
  };
  std::size_t start = 0;
  std::size_t candidatesFrom = 0;  // lines from here on were not yet looked at for lastLine
  if (linesEnd > 0 && !s.pending.empty()) {
    const std::size_t end = lineEndingAt(0);
    keepLastCharacters(s.pending, maxPending);
    appendRepaired(s.pending, whole.substr(0, end));
    std::string_view joinedLine = s.pending;
    if (joinedLine.back() == '\r') joinedLine.remove_suffix(1);
    consume(joinedLine, isStderr);
    s.pending.clear();
    start = candidatesFrom = end + 1;
  }
  for (std::size_t at = start; at < linesEnd;) {
    std::size_t lineStart = at;
    if (!isStderr || firstStderr) {
      if (firstError) break;
      // Only a line with a suspect byte can be the first error.
      const std::size_t hit = findSuspect(whole, at, linesEnd);
      if (hit >= linesEnd) break;
      const auto* before = static_cast<const char*>(::memrchr(whole.data() + at, '\n', hit - at));
      lineStart = before ? static_cast<std::size_t>(before - whole.data()) + 1 : at;
    }
    const std::size_t end = lineEndingAt(lineStart);
    std::string_view line = whole.substr(lineStart, end - lineStart);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (mayMatter(line, isStderr) && consume(line, isStderr)) candidatesFrom = end + 1;
    at = end + 1;
  }
  const std::size_t candidatesTo = std::max(linesEnd, candidatesFrom);
  start = linesEnd;
  // lastLine: the last line of the chunk that cleans to something, looked for from the end.
  for (std::size_t to = candidatesTo; to > candidatesFrom;) {
    const std::size_t lineEnd = to - 1;  // the "\n"
    const auto* previous = static_cast<const char*>(
        ::memrchr(whole.data() + candidatesFrom, '\n', lineEnd - candidatesFrom));
    const std::size_t lineStart =
        previous ? static_cast<std::size_t>(previous - whole.data()) + 1 : candidatesFrom;
    std::string_view line = whole.substr(lineStart, lineEnd - lineStart);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string cleaned = clean(line);
    if (!cleaned.empty()) {
      lastLine = std::move(cleaned);
      break;
    }
    to = lineStart;
  }

  appendRepaired(s.pending, whole.substr(start));
  if (s.pending.size() > pendingSlack) keepLastCharacters(s.pending, maxPending);
}

bool ErrorScanner::mayMatter(std::string_view line, bool isStderr) {
  if (isStderr && !firstStderr) return true;
  if (firstError) return false;
  // Cleaning only takes characters away (control characters, escape sequences, what a carriage
  // return redraws), and lower-casing makes none of the words' letters from other characters: a
  // line can read as an error only when its bytes, lower-cased and without the control bytes and
  // escape sequences, hold one of the words. Escape sequences are skipped by whole characters,
  // as cleaning skips them.
  const ErrorWords& words = ErrorWords::shared();
  std::uint8_t state = 0;
  for (std::size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (c == '\x1b') {
      const std::size_t next = i + 1;
      if (next >= line.size()) break;
      const std::size_t length = clusterLength(line, next);
      i = next + length;
      if (length != 1 || line[next] != '[') continue;
      while (i < line.size()) {
        const auto code = static_cast<unsigned char>(line[i]);
        i += clusterLength(line, i);
        if (code >= 0x40 && code <= 0x7E) break;
      }
      continue;
    }
    ++i;
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') continue;
    state = words.next(state, static_cast<unsigned char>(lowerASCII(c)));
    if (state == ErrorWords::found) return true;
  }
  return false;
}

void ErrorScanner::finish() {
  for (bool isStderr : {false, true}) {
    Stream& s = stream(isStderr);
    keepLastCharacters(s.pending, maxPending);
    if (!s.partial.empty()) s.pending += Text::repairUTF8(s.partial);
    if (!s.pending.empty()) consume(s.pending, isStderr);
    s.pending.clear();
    s.partial.clear();
  }
}

std::optional<std::string> ErrorScanner::best() const {
  if (firstError) return firstError;
  if (firstStderr) return firstStderr;
  return lastLine;
}

bool ErrorScanner::consume(std::string_view line, bool isStderr) {
  std::string cleaned = clean(line);
  if (cleaned.empty()) return false;
  if (isStderr && !firstStderr) firstStderr = cleaned;
  if (!firstError && looksLikeError(cleaned)) firstError = cleaned;
  lastLine = std::move(cleaned);
  return true;
}

std::string ErrorScanner::clean(std::string_view input) {
  std::string repaired;
  if (!isASCII(input) && !Text::isValidUTF8(input)) {
    repaired = Text::repairUTF8(input);
    input = repaired;
  }
  const std::string_view line = input;
  std::string out;
  out.reserve(std::min<std::size_t>(line.size(), 4 * maxLine));
  // Control characters (CR, ESC, the rest below 0x20) are always characters of their own, so the
  // text is walked by bytes; only around an escape sequence do whole characters matter.
  for (std::size_t i = 0; i < line.size();) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c == 0x1B) {
      const std::size_t next = i + 1;
      if (next >= line.size()) break;
      const std::size_t length = clusterLength(line, next);
      i = next + length;
      if (length != 1 || line[next] != '[') continue;  // ESC and the character after it go
      bool ended = false;
      while (i < line.size()) {
        const auto code = static_cast<unsigned char>(line[i]);
        i += clusterLength(line, i);
        if (code >= 0x40 && code <= 0x7E) {
          ended = true;
          break;
        }
      }
      if (!ended) break;  // the text ended inside the sequence
      continue;
    }
    if (c == '\r') {
      if (i + 1 < line.size() && line[i + 1] == '\n') {
        i += 2;
        continue;
      }
      out.clear();  // a redrawn line: what follows the last carriage return wins
      ++i;
      continue;
    }
    if (c < 0x20 && c != '\t') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < line.size() && (static_cast<unsigned char>(line[j]) >= 0x20 || line[j] == '\t')) ++j;
    out.append(line, i, j - i);
    i = j;
  }

  const std::size_t first = out.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const std::size_t last = out.find_last_not_of(" \t");
  const std::string_view text = std::string_view(out).substr(first, last - first + 1);
  // Never more characters than bytes: a short text needs no counting.
  if (text.size() <= maxLine) return std::string(text);
  const std::string_view head =
      isASCII(text) ? text.substr(0, maxLine) : Text::prefixGraphemes(text, maxLine);
  if (head.size() == text.size()) return std::string(text);
  std::string cutLine(head);
  cutLine += "\u2026";
  return cutLine;
}

bool ErrorScanner::looksLikeError(std::string_view cleaned) {
  std::string lower;
  if (isASCII(cleaned)) {
    lower.resize(cleaned.size());
    std::transform(cleaned.begin(), cleaned.end(), lower.begin(), lowerASCII);
  } else {
    lower = Text::lowercased(cleaned);
  }
  for (std::string_view word : {"error", "failed", "fatal", "\u2716", "\u2717"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return lower.starts_with("fail ") || lower.find("assertion") != std::string::npos;
}

}  // namespace tobrisk
