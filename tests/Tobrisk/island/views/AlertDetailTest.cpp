#include <gtest/gtest.h>

#include "ScopedLanguage.h"
#include "island/views/AlertDetail.h"
#include "island/views/AlertMark.h"
#include "settings/views/Palette.h"

namespace tobrisk {
namespace {

IslandItem alert(std::optional<std::string> level) {
  IslandItem made;
  made.record = SessionRecord(Source::git, "a1", "/", 0);
  made.record.tool = "Alert";
  made.record.lastEvent = std::move(level);
  made.record.title = "Deploy finished";
  return made;
}

TEST(AlertDetail, ATargetOffersDismissAndOpenOtherwiseGotIt) {
  test::ScopedLanguage english(AppLanguage::en);
  struct Case {
    bool entry, target;
    std::vector<std::string> titles;
  };
  const Case cases[] = {{true, true, {"Dismiss", "Open"}},
                        {true, false, {"Got it"}},
                        {false, true, {"Got it"}},
                        {false, false, {"Got it"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.entry << c.target);
    const AlertDetail pane{alert("info"), c.entry, c.target};
    std::vector<std::string> titles;
    for (const auto& button : pane.buttons().buttons) titles.push_back(button.title);
    EXPECT_EQ(titles, c.titles);
    EXPECT_TRUE(pane.buttons().buttons.back().prominent);
  }
  const AlertDetail pane{alert("info"), true, true};
  const QRectF frame(0, 32, 460, 120);
  const auto rects = pane.buttons().rects(pane.buttonRow(frame));
  EXPECT_EQ(pane.click(rects[0].center(), frame), AlertDetail::Action::dismiss);
  EXPECT_EQ(pane.click(rects[1].center(), frame), AlertDetail::Action::perform);
}

TEST(AlertMark, GlyphAndColourFollowTheLevel) {
  struct Case {
    std::optional<std::string> level;
    PixelGlyph::Kind kind;
    QColor color;
  };
  QColor dim(Qt::white);
  dim.setAlphaF(0.85f);
  const Case cases[] = {
      {"fail", PixelGlyph::Kind::failed, Palette::danger()},
      {"action", PixelGlyph::Kind::permission, QColor::fromRgbF(1.0f, 0.82f, 0.2f)},
      {"info", PixelGlyph::Kind::info, dim},
      {std::nullopt, PixelGlyph::Kind::info, dim}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level.value_or("none"));
    const AlertMark mark{alert(c.level), 14};
    EXPECT_EQ(mark.kind(), c.kind);
    EXPECT_EQ(mark.color(), c.color);
    EXPECT_EQ(mark.side(), 16);
  }
}

}  // namespace
}  // namespace tobrisk
