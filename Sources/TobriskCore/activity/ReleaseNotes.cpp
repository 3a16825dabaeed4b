#include "activity/ReleaseNotes.h"

#include <array>
#include <vector>

#include "foundation/Regex.h"
#include "foundation/Text.h"

namespace tobrisk::ReleaseNotes {

namespace {

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Every occurrence of an ASCII tag, in any letter case, replaced by a line feed.
std::string replaceTagIgnoringCase(const std::string& text, std::string_view tag) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    bool hit = i + tag.size() <= text.size();
    for (std::size_t k = 0; hit && k < tag.size(); ++k) hit = asciiLower(text[i + k]) == tag[k];
    if (hit) {
      out += '\n';
      i += tag.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string replaceLiteral(const std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t i = 0;
  for (;;) {
    auto at = text.find(from, i);
    if (at == std::string::npos) break;
    out.append(text, i, at - i);
    out += to;
    i = at + from.size();
  }
  out.append(text, i, std::string::npos);
  return out;
}

// Line breaks as the lines are split: LF, CR, CRLF, VT, FF, NEL, LS, PS.
std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::u32string scalars = Text::decode(text);
  std::u32string line;
  for (char32_t c : scalars) {
    if (Text::isNewline(c)) {
      if (!line.empty()) lines.push_back(Text::encode(line));
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(Text::encode(line));
  return lines;
}

std::string trimSpaces(const std::string& line) {
  std::u32string s = Text::decode(line);
  std::size_t b = 0, e = s.size();
  while (b < e && Text::isWhitespace(s[b]) && !Text::isNewline(s[b])) ++b;
  while (e > b && Text::isWhitespace(s[e - 1]) && !Text::isNewline(s[e - 1])) --e;
  return Text::encode(s.substr(b, e - b));
}

}  // namespace

std::string plainText(std::string_view notes, std::size_t maxLines) {
  static constexpr std::array<std::string_view, 12> breaks = {
      "</li>", "</p>", "</h1>", "</h2>", "</h3>", "</h4>",
      "</div>", "<br>", "<br/>", "<br />", "</ul>", "</ol>"};
  static const Regex listItem("<li[^>]*>", Regex::caseInsensitive);
  static const Regex scriptOrStyle("<(script|style)[^>]*>.*?</\\1>", Regex::caseInsensitive);
  static const Regex anyTag("<[^>]+>");

  std::string text = Text::repairUTF8(notes);
  for (auto tag : breaks) text = replaceTagIgnoringCase(text, tag);
  text = listItem.replaceAll(text, "\u2022 ");
  text = scriptOrStyle.replaceAll(text, "");
  text = anyTag.replaceAll(text, "");
  text = replaceLiteral(text, "&nbsp;", " ");
  text = replaceLiteral(text, "&lt;", "<");
  text = replaceLiteral(text, "&gt;", ">");
  text = replaceLiteral(text, "&quot;", "\"");
  text = replaceLiteral(text, "&#39;", "'");
  text = replaceLiteral(text, "&amp;", "&");

  std::vector<std::string> kept;
  for (const std::string& raw : splitLines(text)) {
    std::string line = trimSpaces(raw);
    if (line.rfind("- ", 0) == 0 || line.rfind("* ", 0) == 0) line = "\u2022 " + line.substr(2);
    if (!line.empty()) kept.push_back(std::move(line));
  }
  std::string out;
  std::size_t count = std::min(kept.size(), maxLines);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += '\n';
    out += kept[i];
  }
  if (kept.size() > maxLines) {
    if (count > 0) out += '\n';
    out += "\u2026";
  }
  return out;
}

}  // namespace tobrisk::ReleaseNotes
