#include "activity/ErrorScanner.h"

#include <algorithm>
#include <vector>

#include "foundation/Text.h"

namespace tobrisk {
namespace {

bool isASCII(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The characters of a text: grapheme clusters, with a cheap path for ASCII, where every byte is
// one character except a carriage return followed by a line feed.
std::vector<std::string_view> characters(std::string_view text) {
  if (!isASCII(text)) return Text::graphemes(text);
  std::vector<std::string_view> units;
  units.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::size_t length = (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    units.push_back(text.substr(i, length));
    i += length - 1;
  }
  return units;
}

std::size_t characterCount(std::string_view text) {
  return isASCII(text) ? text.size() : Text::graphemeCount(text);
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

// The code of a character, for the control-sequence rules: its first byte's scalar when ASCII.
int firstCode(std::string_view character) {
  return character.empty() ? -1 : static_cast<unsigned char>(character.front());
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
  std::size_t cut = cutCharacterStart(bytes);
  std::string_view whole = bytes.substr(0, cut);
  std::string_view rest = bytes.substr(cut);
  if (Text::isValidUTF8(whole)) {
    s.pending.append(whole);
  } else {
    s.pending.append(Text::repairUTF8(whole));
  }
  std::string partial(rest);
  s.partial = std::move(partial);

  std::size_t start = 0;
  for (std::size_t nl = s.pending.find('\n'); nl != std::string::npos;
       nl = s.pending.find('\n', start)) {
    std::string_view line(s.pending.data() + start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    consume(line, isStderr);
    start = nl + 1;
  }
  if (start > 0) s.pending.erase(0, start);

  if (s.pending.size() > maxPending) {
    std::size_t count = characterCount(s.pending);
    if (count > maxPending) {
      std::vector<std::string_view> chars = characters(s.pending);
      std::string_view keep = chars[chars.size() - maxPending];
      s.pending.erase(0, static_cast<std::size_t>(keep.data() - s.pending.data()));
    }
  }
}

void ErrorScanner::finish() {
  for (bool isStderr : {false, true}) {
    Stream& s = stream(isStderr);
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

void ErrorScanner::consume(std::string_view line, bool isStderr) {
  std::string cleaned = clean(line);
  if (cleaned.empty()) return;
  lastLine = cleaned;
  if (isStderr && !firstStderr) firstStderr = cleaned;
  if (!firstError && looksLikeError(cleaned)) firstError = std::move(cleaned);
}

std::string ErrorScanner::clean(std::string_view line) {
  std::vector<std::string_view> chars = characters(line);
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    std::string_view c = chars[i];
    if (c == "\x1b") {
      if (i + 1 == chars.size()) break;
      ++i;
      if (chars[i] != "[") continue;  // ESC and the character after it go
      while (++i < chars.size()) {
        int code = firstCode(chars[i]);
        if (code >= 0x40 && code <= 0x7E) break;
      }
      if (i >= chars.size()) break;  // the text ended inside the sequence
      continue;
    }
    if (c == "\r") {
      out.clear();  // a redrawn line: what follows the last carriage return wins
      continue;
    }
    if (c == "\r\n") continue;
    if (c.size() == 1 && static_cast<unsigned char>(c[0]) < 0x20 && c[0] != '\t') continue;
    out.append(c);
  }

  std::size_t first = out.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  std::size_t last = out.find_last_not_of(" \t");
  out = out.substr(first, last - first + 1);
  if (characterCount(out) > maxLine) {
    std::string cutLine(isASCII(out) ? std::string_view(out).substr(0, maxLine)
                                     : Text::prefixGraphemes(out, maxLine));
    cutLine += "\u2026";
    return cutLine;
  }
  return out;
}

bool ErrorScanner::looksLikeError(std::string_view cleaned) {
  std::string lower;
  if (isASCII(cleaned)) {
    lower.resize(cleaned.size());
    std::transform(cleaned.begin(), cleaned.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  } else {
    lower = Text::lowercased(cleaned);
  }
  for (std::string_view word : {"error", "failed", "fatal", "\u2716", "\u2717"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return lower.starts_with("fail ") || lower.find("assertion") != std::string::npos;
}

}  // namespace tobrisk
