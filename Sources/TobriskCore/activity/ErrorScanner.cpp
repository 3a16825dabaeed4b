#include "activity/ErrorScanner.h"

#include <algorithm>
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

bool containsErrorWord(std::string_view lower) {
  for (std::string_view word : {"error", "failed", "fatal", "fail ", "assertion"}) {
    if (lower.find(word) != std::string_view::npos) return true;
  }
  return false;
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
  std::size_t start = 0;
  std::size_t candidatesFrom = 0, candidatesTo = 0;  // the lines not yet looked at for lastLine
  for (const char* nl; (nl = static_cast<const char*>(
                            std::memchr(whole.data() + start, '\n', whole.size() - start)));) {
    const std::size_t end = static_cast<std::size_t>(nl - whole.data());
    std::string_view line = whole.substr(start, end - start);
    if (!s.pending.empty()) {
      keepLastCharacters(s.pending, maxPending);
      appendRepaired(s.pending, line);
      std::string_view joinedLine = s.pending;
      if (joinedLine.back() == '\r') joinedLine.remove_suffix(1);
      consume(joinedLine, isStderr);
      s.pending.clear();
      candidatesFrom = candidatesTo = end + 1;
    } else {
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (mayMatter(line, isStderr) && consume(line, isStderr)) candidatesFrom = end + 1;
      candidatesTo = end + 1;
    }
    start = end + 1;
  }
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
  // The error words are ASCII, and cleaning only takes characters away (control characters,
  // escape sequences, what a carriage return redraws): a line can read as an error only when its
  // bytes, lower-cased and with control bytes and plain escape sequences left out, hold a word.
  // An escape sequence with anything but ASCII in it is left to the exact check.
  if (line.find("\u2716") != std::string_view::npos ||
      line.find("\u2717") != std::string_view::npos)
    return true;
  std::string& squeezed = squeezed_;
  squeezed.clear();
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\x1b') {
      // A character the sequence takes away may carry marks (bytes from 0x80) along with it.
      auto nextIsWide = [&] {
        return i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) >= 0x80;
      };
      if (++i >= line.size()) break;
      if (static_cast<unsigned char>(line[i]) >= 0x80 || nextIsWide()) return true;
      if (line[i] != '[') continue;
      while (++i < line.size()) {
        const auto code = static_cast<unsigned char>(line[i]);
        if (code >= 0x80 || nextIsWide()) return true;
        if (code >= 0x40 && code <= 0x7E) break;
      }
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') continue;
    squeezed += lowerASCII(c);
  }
  return containsErrorWord(squeezed);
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
    while (j < line.size() &&
           (static_cast<unsigned char>(line[j]) >= 0x20 || line[j] == '\t'))
      ++j;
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
