#include "TaskTitle.h"

#include <array>

#include "Redactor.h"
#include "Text.h"

namespace tobrisk::TaskTitle {
namespace {

// Length in bytes of the line break that starts at `i`, or 0 (CR LF is one break).
std::size_t lineBreakAt(std::string_view text, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  if (c == '\n' || c == '\v' || c == '\f') return 1;
  if (c == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
  if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return 2;
  if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
      (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
       static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
    return 3;
  }
  return 0;
}

// The first line that is not empty once trimmed, trimmed.
std::string_view firstLine(std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size();) {
    const std::size_t breakLength = i < text.size() ? lineBreakAt(text, i) : 1;
    if (breakLength == 0) {
      ++i;
      continue;
    }
    std::string_view line = Text::trimmed(text.substr(start, i - start));
    if (!line.empty()) return line;
    i += breakLength;
    start = i;
  }
  return {};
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

std::string_view stripMarkers(std::string_view text) {
  static constexpr std::array<std::string_view, 5> markers = {"#", ">", "*", "-", "\u2022"};
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (std::string_view marker : markers) {
      if (text.substr(0, marker.size()) == marker) {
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
  static const std::unordered_set<std::string_view> set = {
      "y", "n", "yes", "no", "ok", "okay", "k", "sure", "go", "go on", "go ahead", "continue",
      "proceed", "next", "retry", "again", "thanks", "thank you", "thx", "done", "stop", "good",
      "great", "nice", "lgtm", "do it", "yes please", "try again",
      "好", "好的", "好吧", "可以", "行", "是", "是的", "对", "嗯", "嗯嗯", "继续", "继续吧", "确认",
      "开始", "开始吧", "重试", "再试一次", "谢谢", "多谢", "下一个", "没问题", "不用", "不要", "停",
      "停止"};
  return set;
}

std::optional<std::string> make(std::optional<std::string_view> prompt,
                                std::optional<std::string_view> source,
                                std::optional<std::string_view> projectDir) {
  if (!prompt) return std::nullopt;
  if (source == "slash_command_expansion") return std::nullopt;
  const std::string repaired =
      Text::isValidUTF8(*prompt) ? std::string(*prompt) : Text::repairUTF8(*prompt);

  const std::string_view line = firstLine(repaired);
  if (line.empty()) return std::nullopt;
  if (line.front() == '/' && line.find(' ') == std::string_view::npos) return std::nullopt;

  const std::string collapsed = collapseBlanks(line);
  const std::string_view text = stripMarkers(collapsed);

  std::u32string scalars = Text::decode(text);
  std::size_t begin = 0;
  std::size_t end = scalars.size();
  auto trimmable = [](char32_t c) { return Text::isPunctuation(c) || Text::isWhitespace(c); };
  while (begin < end && trimmable(scalars[begin])) ++begin;
  while (end > begin && trimmable(scalars[end - 1])) --end;
  const std::string probe =
      Text::nfc(Text::lowercased(Text::encode(std::u32string_view(scalars).substr(begin, end - begin))));
  if (fillers().contains(probe)) return std::nullopt;

  bool wide = false;
  for (std::size_t i = begin; i < end && !wide; ++i) wide = scalars[i] >= 0x2E80;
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
