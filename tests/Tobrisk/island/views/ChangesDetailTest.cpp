#include <gtest/gtest.h>

#include "ScopedLanguage.h"
#include "island/views/ChangesDetail.h"
#include "island/views/DiffCounts.h"

namespace tobrisk {
namespace {

ChangeSet files(std::size_t count) {
  ChangeSet set;
  for (std::size_t i = 0; i < count; ++i) {
    set.files.push_back(FileChange{"f" + std::to_string(i), std::nullopt, 3, 1, false});
  }
  return set;
}

TEST(ChangesDetail, ListShowsAtMostSixRowsAndScrollsPastThem) {
  struct Case {
    std::size_t files;
    double height;
    bool indicator;
  };
  const Case cases[] = {{3, 72, false}, {6, 144, false}, {7, 144, true}, {0, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files);
    const ChangesDetail pane{IslandItem{}, files(c.files)};
    EXPECT_EQ(pane.listHeight(), c.height);
    EXPECT_EQ(pane.showsScrollIndicator(), c.indicator);
  }
  EXPECT_EQ((ChangesDetail{IslandItem{}, files(10)}.maxScroll()), 96);
}

TEST(ChangesDetail, RowsAndButtonsTurnIntoTheirActions) {
  test::ScopedLanguage english(AppLanguage::en);
  ChangesDetail pane{IslandItem{}, files(3)};
  const QRectF frame(0, 32, 460, 70 + 72);
  const ChangesDetail::Layout l = pane.layout(frame);
  EXPECT_EQ(l.header, QRectF(30, 38, 400, 14));
  EXPECT_EQ(l.list, QRectF(30, 58, 400, 72));

  const auto row = pane.click(pane.rowRect(frame, 1).center(), frame);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->action, ChangesDetail::Action::openFile);
  EXPECT_EQ(row->file, "f1");

  const std::vector<QRectF> buttons = pane.buttons().rects(l.buttons);
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(pane.click(buttons[0].center(), frame)->action, ChangesDetail::Action::dismiss);
  EXPECT_EQ(pane.click(buttons[1].center(), frame)->action, ChangesDetail::Action::openDiff);
  EXPECT_FALSE(pane.buttons().buttons[0].prominent);
  EXPECT_TRUE(pane.buttons().buttons[1].prominent);
  EXPECT_LE(buttons[1].right(), l.buttons.right());
  // Scrolled down one row, the point of the first row finds the second.
  ChangesDetail longer{IslandItem{}, files(10)};
  longer.scroll = 24;
  EXPECT_EQ(longer.rowAt(QPointF(100, 60), frame), 1u);
  longer.scroll = 1000;  // kept within the list
  EXPECT_EQ(longer.rowAt(QPointF(100, 60), frame), 4u);
}

TEST(ChangesDetail, RenamesShowBothPathsWithAnArrow) {
  EXPECT_EQ(ChangesDetail::fileName(FileChange{"new.txt", "old.txt"}), "old.txt \u2192 new.txt");
  EXPECT_EQ(ChangesDetail::fileName(FileChange{"same.txt", std::nullopt}), "same.txt");
}

TEST(DiffCounts, NarrowPlaceShowsOnlyTheAddedCountButTheLabelNamesBoth) {
  test::ScopedLanguage english(AppLanguage::en);
  const DiffCounts counts{12, 4, 1.5};
  const double both = counts.size().width();
  EXPECT_TRUE(counts.fitsBoth(both));
  EXPECT_FALSE(counts.fitsBoth(both - 1));
  EXPECT_EQ(counts.widthIn(both - 1), counts.plus().size().width());
  EXPECT_EQ(counts.plus().text, "+12");
  EXPECT_EQ(counts.minus().text, "-4");
  EXPECT_EQ(counts.accessibleLabel(), "12 lines added, 4 removed");
}

}  // namespace
}  // namespace tobrisk
