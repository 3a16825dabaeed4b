#include "session/TaskTitle.h"

#include <array>
#include <optional>
#include <vector>

#include "session/Redactor.h"
#include "foundation/Text.h"

namespace tobrisk::TaskTitle {
namespace {

// Only this much of the first line can reach a title of 80 characters, even when redaction takes
// text out of it; a longer line (a pasted file of megabytes) is cut here, on a character
// boundary, so that no step below walks all of it.
constexpr std::size_t usableLineBytes = 4096;

// The first line that is not empty once trimmed, trimmed, and cut to usableLineBytes from its
// first visible character. (CR LF gives an empty line between its two breaks, which is dropped
// like any other.) ASCII bytes are taken without decoding: a line break or a space of more bytes
// never begins with one.
std::string_view firstLine(std::string_view text) {
  std::optional<std::size_t> visible;  // where the line's first visible character begins
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    bool newline = false, blank = false;
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      newline = byte >= '\n' && byte <= '\r';
      blank = newline || byte == ' ' || byte == '\t';
    } else {
      const Text::Decoded d = Text::decodeAt(text, i);
      newline = Text::isNewline(d.scalar);
      blank = Text::isWhitespace(d.scalar);
      length = d.length;
    }
    if (newline) {
      if (visible) return Text::trimmed(text.substr(*visible, i - *visible));
    } else if (!blank && !visible) {
      visible = i;
    } else if (visible && i - *visible >= usableLineBytes) {
      // The end of the last whole character cluster before here.
      const std::string_view head = text.substr(*visible, i - *visible);
      std::vector<std::string_view> clusters = Text::graphemes(head);
      if (clusters.size() > 1) clusters.pop_back();  // may go on past the cut
      const std::string_view last = clusters.back();
      return Text::trimmed(
          head.substr(0, static_cast<std::size_t>(last.data() - head.data()) + last.size()));
    }
    i += length;
  }
  return visible ? Text::trimmed(text.substr(*visible)) : std::string_view();
}

// Runs of spaces and tabs become one space.
std::string collapseBlanks(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  bool pendingSpace = false;
  for (char c : line) {
    if (c == ' ' || c == '\t') {
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace) out += ' ';
    pendingSpace = false;
    out += c;
  }
  return out;
}

// A marker is a whole first character: the "#" of the keycap emoji "#️⃣" is no marker, and
// dropping it would leave the emoji's marks without a base.
std::string_view stripMarkers(std::string_view text) {
  static constexpr std::array<std::string_view, 5> markers = {"#", ">", "*", "-", "\u2022"};
  for (bool stripped = true; stripped;) {
    stripped = false;
    const std::string_view first = Text::prefixGraphemes(text, 1);
    for (std::string_view marker : markers) {
      if (first == marker) {
        text = Text::trimmed(text.substr(marker.size()));
        stripped = true;
        break;
      }
    }
  }
  return text;
}

}  // namespace

const std::unordered_set<std::string_view>& fillers() {
  // clang-format off
  static const std::unordered_set<std::string_view> set = {
      "y", "n", "yes", "no", "ok", "okay", "k", "sure", "go", "go on", "go ahead", "continue",
      "proceed", "next", "retry", "again", "thanks", "thank you", "thx", "done", "stop", "good",
      "great", "nice", "lgtm", "do it", "yes please", "try again",
      "好", "好的", "好吧", "可以", "行", "是", "是的", "对", "嗯", "嗯嗯", "继续", "继续吧", "确认",
      "开始", "开始吧", "重试", "再试一次", "谢谢", "多谢", "下一个", "没问题", "不用", "不要", "停",
      "停止"};
  // clang-format on
  return set;
}

std::optional<std::string> make(std::optional<std::string_view> prompt,
                                std::optional<std::string_view> source,
                                std::optional<std::string_view> projectDir) {
  if (!prompt) return std::nullopt;
  if (source == "slash_command_expansion") return std::nullopt;
  // Repaired after the line is found: an ill-formed byte is no line break and no white space, so
  // the line is the same, and only it is copied.
  const std::string_view raw = firstLine(*prompt);
  if (raw.empty()) return std::nullopt;
  const std::string repaired = Text::isValidUTF8(raw) ? std::string(raw) : Text::repairUTF8(raw);
  const std::string_view line = repaired;
  if (line.front() == '/' && line.find(' ') == std::string_view::npos) return std::nullopt;

  const std::string collapsed = collapseBlanks(line);
  const std::string_view text = stripMarkers(collapsed);

  std::u32string scalars = Text::decode(text);
  std::size_t begin = 0;
  std::size_t end = scalars.size();
  auto trimmable = [](char32_t c) { return Text::isPunctuation(c) || Text::isWhitespace(c); };
  while (begin < end && trimmable(scalars[begin])) ++begin;
  while (end > begin && trimmable(scalars[end - 1])) --end;
  const std::string probe = Text::nfc(
      Text::lowercased(Text::encode(std::u32string_view(scalars).substr(begin, end - begin))));
  if (fillers().contains(probe)) return std::nullopt;

  // Read from the lower-cased probe: lower-casing moves some letters across U+2E80 (Cherokee
  // capitals map to small letters above it).
  bool wide = false;
  for (char32_t c : Text::decode(probe)) wide = wide || c >= 0x2E80;
  const std::size_t needed = wide ? 2 : 3;
  std::size_t letters = 0;
  for (std::string_view character : Text::graphemes(probe)) {
    const char32_t first = Text::decode(character.substr(0, 4)).front();
    if (Text::isAlphabetic(first) || Text::isNumeric(first)) {
      if (++letters >= needed) break;
    }
  }
  if (letters < needed) return std::nullopt;

  std::string title = Redactor::redact(text, projectDir);
  if (title.empty()) return std::nullopt;
  return title;
}

}  // namespace tobrisk::TaskTitle
