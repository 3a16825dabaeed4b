#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tobrisk {

// The island's built-in 5 × 7 square-pixel capitals, digits and a few signs.
namespace PixelFont {

inline constexpr int columns = 5;
inline constexpr int rows = 7;
// A glyph advances by its five columns and one empty one.
inline constexpr int advance = columns + 1;

// Seven rows, top row first; each row is five "0" or "1", leftmost column first, "1" lit.
struct Glyph {
  std::array<std::string_view, rows> rowText;

  bool lit(int row, int column) const { return rowText[row][column] == '1'; }
};

// Every glyph by its character (one Unicode scalar in UTF-8), built once on first use.
const std::map<std::string_view, Glyph, std::less<>>& table();

// The glyph of one character (grapheme cluster), if it has one. Only upper case has glyphs.
const Glyph* glyph(std::string_view character);

// The text upper-cased, when that is not empty and every character of it has a glyph; else
// nothing, and the text is to be drawn in an ordinary font.
std::optional<std::string> normalized(std::string_view text);

}  // namespace PixelFont

// A line of already normalised text as filled squares of side `cell`, the first glyph's top-left
// at the origin. The shape does not depend on the rectangle it is drawn into.
struct PixelRun {
  std::string text;
  double cell = 1;

  bool operator==(const PixelRun&) const = default;

  // One square per lit cell, glyph i (counted in characters) shifted by 6 × i cells; a character
  // without a glyph keeps its place empty.
  std::vector<QRectF> squares() const;
  // The squares as one path, filled with non-zero winding.
  QPainterPath path() const;
  // (6 × n − 1) × cell wide and 7 × cell high for n characters (nothing for no characters).
  QSizeF size() const;
};

}  // namespace tobrisk
