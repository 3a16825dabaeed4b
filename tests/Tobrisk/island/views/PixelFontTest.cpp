#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "island/views/PixelFont.h"

namespace tobrisk {
namespace {

TEST(PixelFont, EveryGlyphHasSevenRowsOfFiveCells) {
  const auto& table = PixelFont::table();
  EXPECT_EQ(table.size(), 45u);
  for (const auto& [character, glyph] : table) {
    SCOPED_TRACE(std::string(character));
    for (std::string_view row : glyph.rowText) {
      ASSERT_EQ(row.size(), 5u);
      EXPECT_EQ(row.find_first_not_of("01"), std::string_view::npos);
    }
  }
  EXPECT_NE(PixelFont::glyph("\u00D7"), nullptr);
  EXPECT_EQ(PixelFont::glyph("a"), nullptr);
}

TEST(PixelFont, NormalizesOnlyTextThatEveryCharacterCanDraw) {
  struct Case {
    const char* text;
    std::optional<std::string> normal;
  };
  const Case cases[] = {
      {"ok", "OK"},
      {"12:05", "12:05"},
      {"+4", "+4"},
      {"3\u00D7", "3\u00D7"},
      {"50% done!", "50% DONE!"},
      {"1/2 -0.5", "1/2 -0.5"},
      {"stra\u00DFe", "STRASSE"},  // full upper-casing, as the text is shown
      {"", std::nullopt},
      {"caf\u00E9", std::nullopt},   // precomposed accent
      {"cafe\u0301", std::nullopt},  // combining accent: E with its mark is one character
      {"a\nb", std::nullopt},
      {"\u4E2D", std::nullopt},
      {"x*y", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PixelFont::normalized(c.text), c.normal);
  }
}

TEST(PixelRun, AdvancesSixCellsAndMeasuresFromItsCharacters) {
  struct Case {
    const char* text;
    double cell;
    double width, height;
  };
  const Case cases[] = {
      {"OK", 1, 11, 7}, {"OK", 2, 22, 14}, {"12:05", 1, 29, 7}, {" ", 3, 15, 21}, {"", 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const PixelRun run{c.text, c.cell};
    EXPECT_EQ(run.size(), QSizeF(c.width, c.height));
    // The path never reaches past the measured box.
    if (!run.squares().empty()) {
      EXPECT_TRUE(QRectF(QPointF(0, 0), run.size()).contains(run.path().boundingRect()));
    }
  }
  EXPECT_TRUE(PixelRun({" ", 2}).squares().empty());
  EXPECT_TRUE(PixelRun({" ", 2}).path().isEmpty());
}

TEST(PixelRun, FillsTheLitCellsOfEachGlyphAtItsPlace) {
  const std::vector<QRectF> one = {
      {4, 0, 2, 2}, {2, 2, 2, 2},  {4, 2, 2, 2},  {4, 4, 2, 2},  {4, 6, 2, 2},
      {4, 8, 2, 2}, {4, 10, 2, 2}, {2, 12, 2, 2}, {4, 12, 2, 2}, {6, 12, 2, 2},
  };
  EXPECT_EQ(PixelRun({"1", 2}).squares(), one);

  // The second minus starts six cells on; the middle character has no glyph and stays empty.
  std::vector<QRectF> dashes;
  for (double start : {0.0, 12.0})
    for (int k = 0; k < 5; ++k) dashes.emplace_back(start + k, 3, 1, 1);
  EXPECT_EQ(PixelRun({"-\u00E9-", 1}).squares(), dashes);
  EXPECT_EQ(PixelRun({"-\u00E9-", 1}).path().fillRule(), Qt::WindingFill);
}

}  // namespace
}  // namespace tobrisk
