#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "island/views/SourceTint.h"
#include "island/views/StateGlyph.h"

namespace tobrisk {
namespace {

IslandItem item(Source source, DisplayState display, std::optional<std::string> lastEvent = {}) {
  IslandItem made;
  made.record = SessionRecord(source, "s1", "/w/p", 1'700'000'000.0);
  made.record.lastEvent = std::move(lastEvent);
  made.display = display;
  made.id = made.record.key();
  return made;
}

TEST(StateGlyph, ShowsTheMarkOfEachDisplayState) {
  using C = StateGlyph::Content;
  struct Case {
    const char* name;
    IslandItem item;
    C content;
    QColor color;
  };
  QColor faint(Qt::white);
  faint.setAlphaF(0.6f);
  const Case cases[] = {
      {"awaiting", item(Source::claude, DisplayState::awaiting), C::permission, {255, 214, 10}},
      {"failed", item(Source::claude, DisplayState::failed), C::failed, {255, 69, 58}},
      {"done", item(Source::codex, DisplayState::done), C::check, {48, 209, 88}},
      {"compacting", item(Source::claude, DisplayState::compacting), C::compacting, faint},
      {"stale", item(Source::claude, DisplayState::stale), C::stale, faint},
      {"working", item(Source::codex, DisplayState::working), C::dots, tint(Source::codex)},
      {"update available", item(Source::update, DisplayState::working, "available"), C::update,
       tint(Source::update)},
      {"update ready", item(Source::update, DisplayState::working, "ready"), C::update,
       tint(Source::update)},
      {"update downloading", item(Source::update, DisplayState::working, "downloading"), C::dots,
       tint(Source::update)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StateGlyph glyph{c.item, 11};
    EXPECT_EQ(glyph.content(), c.content);
    EXPECT_EQ(glyph.color(), c.color);
    EXPECT_EQ(glyph.redrawInterval().has_value(), c.content == C::dots);
  }
}

TEST(StateGlyph, SizeElevenOccupiesAThirteenSquareAndDrawsInsideIt) {
  const StateGlyph glyph{item(Source::claude, DisplayState::awaiting), 11};
  EXPECT_EQ(glyph.frameSize(), QSizeF(13, 13));
  QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  {
    QPainter painter(&image);
    glyph.paint(painter, {10, 10}, 0);
  }
  int inside = 0, outside = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      if (image.pixelColor(x, y).red() < 60) continue;
      (x >= 10 && x < 23 && y >= 10 && y < 23 ? inside : outside)++;
    }
  }
  EXPECT_GT(inside, 10);
  EXPECT_EQ(outside, 0);
}

}  // namespace
}  // namespace tobrisk
