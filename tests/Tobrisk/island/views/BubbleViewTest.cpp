#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ScopedLanguage.h"
#include "island/NotchMotion.h"
#include "island/views/BubbleView.h"

namespace tobrisk {
namespace {

IslandItem item(Source source, std::optional<std::string> tool = {},
                std::optional<std::string> lastEvent = {}) {
  IslandItem made;
  made.record = SessionRecord(source, "s1", "/work/project", 1'700'000'000.0);
  made.record.tool = std::move(tool);
  made.record.lastEvent = std::move(lastEvent);
  made.display = DisplayState::working;
  made.id = made.record.key();
  return made;
}

TEST(BubbleView, BubblesDivideOneAfterAnotherAndShowTheirTextLater) {
  // Delays 0, 0.06 and 0.12: each starts dividing at its delay and shows content 0.3 s later.
  for (double delay : {0.0, 0.06, 0.12}) {
    SCOPED_TRACE(delay);
    EXPECT_EQ(BubbleView::separationAt(delay - 0.001, delay, false), 0);
    EXPECT_GT(BubbleView::separationAt(delay + 0.1, delay, false), 0);
    EXPECT_EQ(BubbleView::contentAt(delay + 0.299, delay, false), 0);
    EXPECT_GT(BubbleView::contentAt(delay + 0.35, delay, false), 0);
    const double settled = BubbleView::settledAfter(delay);
    EXPECT_EQ(BubbleView::separationAt(settled, delay, false), 1);
    EXPECT_EQ(BubbleView::contentAt(settled, delay, false), 1);
  }
  // Reduced motion: divided with its content in the first frame.
  EXPECT_EQ(BubbleView::separationAt(0, 0.12, true), 1);
  EXPECT_EQ(BubbleView::contentAt(0, 0.12, true), 1);
}

TEST(BubbleView, RowFollowsTheItemsKind) {
  struct Case {
    IslandItem item;
    BubbleView::Row row;
  };
  const Case cases[] = {
      {item(Source::git, "Changes"), BubbleView::Row::changes},
      {item(Source::git, "Usage"), BubbleView::Row::usage},
      {item(Source::git, "Clipboard", "json"), BubbleView::Row::clipboard},
      {item(Source::git, "Alert", "info"), BubbleView::Row::alert},
      {item(Source::claude), BubbleView::Row::standard},
      {item(Source::git, "CI"), BubbleView::Row::standard},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item.record.tool.value_or("-"));
    EXPECT_EQ(BubbleView{c.item}.row(), c.row);
  }
}

TEST(BubbleView, ChangesRowCountsFilesAndFallsBackToTheSummary) {
  test::ScopedLanguage english(AppLanguage::en);
  BubbleView view{item(Source::git, "Changes", "claude")};
  view.item.record.summary = "Changed 3 files +4 \u22121";
  EXPECT_EQ(view.changesText(), "Changed 3 files +4 \u22121");
  ChangeSet set;
  set.files = {FileChange{"a.txt", std::nullopt}};
  view.changes = set;
  EXPECT_EQ(view.changesText(), "1 file");
  set.files = {FileChange{"a", std::nullopt}, FileChange{"b", std::nullopt},
               FileChange{"c", std::nullopt}};
  view.changes = set;
  EXPECT_EQ(view.changesText(), "3 files");
  view.changes = ChangeSet{};
  EXPECT_EQ(view.changesText(), "0 files");
}

TEST(BubbleView, ClicksHitTheCapsuleAndTheBrowserButtonOnlyWithAWebLink) {
  const QRectF frame(100, 50, 150, 28);
  BubbleView view{item(Source::claude)};
  EXPECT_EQ(view.hit({175, 64}, frame), BubbleView::Hit::bubble);
  EXPECT_EQ(view.hit({101, 51}, frame), BubbleView::Hit::none);  // outside the rounded end
  EXPECT_FALSE(view.browserRect(frame));
  view.item.record.webURL = "https://example.com";
  const std::optional<QRectF> browser = view.browserRect(frame);
  ASSERT_TRUE(browser);
  EXPECT_EQ(view.hit(browser->center(), frame), BubbleView::Hit::browser);
}

TEST(BubbleView, ASecretClipboardRowShowsOnlyItsPadlock) {
  // The right half holds "Tap to open" for an ordinary card and nothing for a secret.
  auto rightHalfLit = [](const IslandItem& shown) {
    QImage image(200, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    BubbleView{shown}.paint(painter, QRectF(0, 10, 200, 28));
    painter.end();
    for (int y = 10; y < 38; ++y)
      for (int x = 110; x < 190; ++x)
        if (qRed(image.pixel(x, y)) > 60) return true;
    return false;
  };
  EXPECT_TRUE(rightHalfLit(item(Source::git, "Clipboard", "trace")));
  EXPECT_FALSE(rightHalfLit(item(Source::git, "Clipboard", "secret")));
}

}  // namespace
}  // namespace tobrisk
