#include "island/views/PixelFont.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "foundation/Text.h"

namespace tobrisk {
namespace PixelFont {
namespace {

// Each glyph as stored: its character, then the seven rows joined by "/".
constexpr std::pair<std::string_view, std::string_view> stored[] = {
    {"0", "01110/10001/10011/10101/11001/10001/01110"},
    {"1", "00100/01100/00100/00100/00100/00100/01110"},
    {"2", "01110/10001/00001/00010/00100/01000/11111"},
    {"3", "11110/00001/00001/01110/00001/00001/11110"},
    {"4", "00010/00110/01010/10010/11111/00010/00010"},
    {"5", "11111/10000/11110/00001/00001/10001/01110"},
    {"6", "00110/01000/10000/11110/10001/10001/01110"},
    {"7", "11111/00001/00010/00100/01000/01000/01000"},
    {"8", "01110/10001/10001/01110/10001/10001/01110"},
    {"9", "01110/10001/10001/01111/00001/00010/01100"},
    {"A", "01110/10001/10001/11111/10001/10001/10001"},
    {"B", "11110/10001/10001/11110/10001/10001/11110"},
    {"C", "01110/10001/10000/10000/10000/10001/01110"},
    {"D", "11110/10001/10001/10001/10001/10001/11110"},
    {"E", "11111/10000/10000/11110/10000/10000/11111"},
    {"F", "11111/10000/10000/11110/10000/10000/10000"},
    {"G", "01110/10001/10000/10111/10001/10001/01111"},
    {"H", "10001/10001/10001/11111/10001/10001/10001"},
    {"I", "01110/00100/00100/00100/00100/00100/01110"},
    {"J", "00111/00010/00010/00010/00010/10010/01100"},
    {"K", "10001/10010/10100/11000/10100/10010/10001"},
    {"L", "10000/10000/10000/10000/10000/10000/11111"},
    {"M", "10001/11011/10101/10101/10001/10001/10001"},
    {"N", "10001/11001/10101/10011/10001/10001/10001"},
    {"O", "01110/10001/10001/10001/10001/10001/01110"},
    {"P", "11110/10001/10001/11110/10000/10000/10000"},
    {"Q", "01110/10001/10001/10001/10101/10010/01101"},
    {"R", "11110/10001/10001/11110/10100/10010/10001"},
    {"S", "01111/10000/10000/01110/00001/00001/11110"},
    {"T", "11111/00100/00100/00100/00100/00100/00100"},
    {"U", "10001/10001/10001/10001/10001/10001/01110"},
    {"V", "10001/10001/10001/10001/10001/01010/00100"},
    {"W", "10001/10001/10001/10101/10101/11011/10001"},
    {"X", "10001/10001/01010/00100/01010/10001/10001"},
    {"Y", "10001/10001/01010/00100/00100/00100/00100"},
    {"Z", "11111/00001/00010/00100/01000/10000/11111"},
    {":", "00000/00100/00100/00000/00100/00100/00000"},
    {"+", "00000/00100/00100/11111/00100/00100/00000"},
    {"\u00D7", "00000/10001/01010/00100/01010/10001/00000"},
    {"-", "00000/00000/00000/11111/00000/00000/00000"},
    {".", "00000/00000/00000/00000/00000/01100/01100"},
    {"!", "00100/00100/00100/00100/00100/00000/00100"},
    {"/", "00001/00001/00010/00100/01000/10000/10000"},
    {"%", "11001/11010/00010/00100/01000/01011/10011"},
    {" ", "00000/00000/00000/00000/00000/00000/00000"},
};

Glyph split(std::string_view joined) {
  Glyph glyph;
  for (std::size_t row = 0; row < glyph.rowText.size(); ++row) {
    const std::size_t slash = joined.find('/');
    glyph.rowText[row] = joined.substr(0, slash);
    joined = slash == std::string_view::npos ? std::string_view() : joined.substr(slash + 1);
  }
  return glyph;
}

}  // namespace

const std::map<std::string_view, Glyph, std::less<>>& table() {
  static const std::map<std::string_view, Glyph, std::less<>> glyphs = [] {
    std::map<std::string_view, Glyph, std::less<>> built;
    for (const auto& [character, joined] : stored) built.emplace(character, split(joined));
    return built;
  }();
  return glyphs;
}

const Glyph* glyph(std::string_view character) {
  const auto& glyphs = table();
  const auto found = glyphs.find(character);
  return found == glyphs.end() ? nullptr : &found->second;
}

std::optional<std::string> normalized(std::string_view text) {
  std::string upper = Text::uppercased(text);
  if (upper.empty()) return std::nullopt;
  // Counted in grapheme clusters: a letter with a combining accent is one character, and it has
  // no glyph even though its base letter has.
  for (std::string_view character : Text::graphemes(upper))
    if (glyph(character) == nullptr) return std::nullopt;
  return upper;
}

}  // namespace PixelFont

std::vector<QRectF> PixelRun::squares() const {
  std::vector<QRectF> result;
  const std::vector<std::string_view> characters = Text::graphemes(text);
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const PixelFont::Glyph* glyph = PixelFont::glyph(characters[i]);
    if (glyph == nullptr) continue;
    for (int row = 0; row < PixelFont::rows; ++row)
      for (int column = 0; column < PixelFont::columns; ++column)
        if (glyph->lit(row, column))
          result.emplace_back(cell * (PixelFont::advance * static_cast<double>(i) + column),
                              cell * row, cell, cell);
  }
  return result;
}

QPainterPath PixelRun::path() const {
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  for (const QRectF& square : squares()) path.addRect(square);
  return path;
}

QSizeF PixelRun::size() const {
  const std::size_t n = Text::graphemeCount(text);
  if (n == 0) return {0, 0};
  return {cell * (PixelFont::advance * static_cast<double>(n) - 1), cell * PixelFont::rows};
}

}  // namespace tobrisk
