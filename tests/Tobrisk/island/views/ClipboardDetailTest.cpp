#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ScopedLanguage.h"
#include "island/views/ClipboardDetail.h"
#include "island/views/ClipboardMark.h"

namespace tobrisk {
namespace {

ClipboardMonitor::Card card(ClipboardAction action) { return {std::move(action), 0}; }

TEST(ClipboardDetail, SummaryAndButtonTellWhatWasRecognised) {
  test::ScopedLanguage english(AppLanguage::en);
  struct Case {
    const char* name;
    std::optional<ClipboardMonitor::Card> card;
    std::string main, note;
    bool warns;
    std::string button;
  };
  const Case cases[] = {
      {"trace kept whole", card({ClipboardAction::Trace{"KeyError: 'x'", "", 0}}), "KeyError: 'x'",
       "Home folder removed", false, "Copy tidied text"},
      {"trace cut", card({ClipboardAction::Trace{"E", "", 12}}), "E",
       "Top 5 frames kept, 12 left out, home folder removed", false, "Copy tidied text"},
      {"one key", card({ClipboardAction::JSON{false, 1, "", 0}}), "1 key",
       "Indented with two spaces", false, "Copy formatted result"},
      {"three items cut", card({ClipboardAction::JSON{true, 3, "", 5000}}), "3 items",
       "Cut at 8 KB, 4 KB more not included", true, "Copy formatted result"},
      {"a little cut", card({ClipboardAction::JSON{false, 2, "", 100}}), "2 keys",
       "Cut at 8 KB, 1 KB more not included", true, "Copy formatted result"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ClipboardDetail pane{IslandItem{}, c.card};
    const auto summary = pane.summary();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->main, c.main);
    EXPECT_EQ(summary->note, c.note);
    EXPECT_EQ(summary->noteWarns, c.warns);
    EXPECT_EQ(pane.buttonTitle(), c.button);
  }
  EXPECT_EQ(
      (ClipboardDetail{IslandItem{}, card({ClipboardAction::Color{"#ff000080", 1, 0, 0, 0.5}})}
           .buttonTitle()),
      "Copy original value");
  const ClipboardDetail secret{IslandItem{}, card({ClipboardAction::Secret{}})};
  EXPECT_FALSE(secret.summary());
  EXPECT_EQ(secret.buttonTitle(), "Copy");
  const ClipboardDetail none{IslandItem{}, std::nullopt};
  EXPECT_EQ(none.buttonTitle(), "Copy");
  ASSERT_EQ(none.buttons().buttons.size(), 2u);
}

TEST(ClipboardDetail, ButtonsDismissAndCopy) {
  const ClipboardDetail pane{IslandItem{}, card({ClipboardAction::JSON{false, 1, "", 0}})};
  const QRectF frame(0, 32, 460, 120);
  const std::vector<QRectF> rects = pane.buttons().rects(pane.buttonRow(frame));
  EXPECT_EQ(pane.click(rects[0].center(), frame), ClipboardDetail::Action::dismiss);
  EXPECT_EQ(pane.click(rects[1].center(), frame), ClipboardDetail::Action::copy);
  EXPECT_FALSE(pane.click(QPointF(40, 45), frame));
}

TEST(ClipboardDetail, ColourSwatchIsDrawnHalfTransparent) {
  const ClipboardDetail pane{IslandItem{},
                             card({ClipboardAction::Color{"#ff000080", 1, 0, 0, 0.5}})};
  QImage image(460, 160, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  QPainter painter(&image);
  pane.paint(painter, QRectF(0, 32, 460, 120));
  painter.end();
  const QColor inside = image.pixelColor(30 + 22, 32 + 8 + 16);
  EXPECT_NEAR(inside.red(), 128, 3);
  EXPECT_EQ(inside.green(), 0);
}

TEST(ClipboardMark, SecretIsAPadlockOneSizeLargerOthersTheirWord) {
  test::ScopedLanguage english(AppLanguage::en);
  IslandItem item;
  item.record = SessionRecord(Source::git, "clipboard", "/", 0);
  item.record.tool = "Clipboard";
  item.record.lastEvent = "secret";
  EXPECT_EQ((ClipboardMark{item, 13}.extent()), QSizeF(14, 14));
  EXPECT_EQ((ClipboardMark{item, 13}.accessibleLabel()), "Looks like a credential");
  item.record.lastEvent = "json";
  EXPECT_EQ((ClipboardMark{item, 13}.word()), "JSON");
  item.record.lastEvent = "other";
  EXPECT_EQ((ClipboardMark{item, 13}.word()), "");
}

}  // namespace
}  // namespace tobrisk
