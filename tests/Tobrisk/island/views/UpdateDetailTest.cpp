#include <gtest/gtest.h>

#include "ScopedLanguage.h"
#include "island/views/PixelProgress.h"
#include "island/views/UpdateDetail.h"

namespace tobrisk {
namespace {

TEST(UpdateDetail, NotesHeightCountsDisplayLinesAndStopsAt250) {
  struct Case {
    std::string text;
    double height;
  };
  std::string chinese;
  for (int i = 0; i < 30; ++i) chinese += "\u4E2D";
  std::string many;
  for (int i = 0; i < 40; ++i) many += "- fix\n";
  many.pop_back();
  const Case cases[] = {{std::string(400, 'a'), 8 * 15.5 + 2},
                        {many, 250},
                        {chinese, 2 * 15.5 + 2},
                        {"", 15.5 + 2},
                        {"a\n\nb", 3 * 15.5 + 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    EXPECT_DOUBLE_EQ(UpdateDetail::notesHeight(c.text), c.height);
  }
  EXPECT_DOUBLE_EQ(UpdateDetail::contentHeight(true, std::nullopt, true), 99);
  EXPECT_DOUBLE_EQ(UpdateDetail::contentHeight(false, "", false), 67);
  EXPECT_DOUBLE_EQ(UpdateDetail::contentHeight(false, "x", false), 67 + 17.5 + 5);
}

TEST(UpdateDetail, ButtonsFollowThePhase) {
  test::ScopedLanguage english(AppLanguage::en);
  using Phase = UpdateModel::Phase;
  struct Case {
    Phase phase;
    std::vector<std::string> titles;
    bool progress;
  };
  const Case cases[] = {
      {Phase::available, {"Later", "Download update"}, false},
      {Phase::downloading, {"Cancel"}, true},
      {Phase::extracting, {"Cancel"}, true},
      {Phase::ready, {"Later", "Restart to finish updating"}, false},
      {Phase::idle, {}, false},
      {Phase::checking, {}, false},
      {Phase::installing, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(UpdateModel::rawValue(c.phase));
    const UpdateDetail pane{IslandItem{}, c.phase, 0.45};
    std::vector<std::string> titles;
    for (const auto& button : pane.buttons().buttons) titles.push_back(button.title);
    EXPECT_EQ(titles, c.titles);
    EXPECT_EQ(pane.showsProgress(), c.progress);
    EXPECT_EQ(pane.layout(QRectF(0, 32, 460, 100)).progress.has_value(), c.progress);
  }
  const UpdateDetail ready{IslandItem{}, Phase::ready, 1};
  const QRectF frame(0, 32, 460, 100);
  const auto rects = ready.buttons().rects(ready.layout(frame).buttons);
  EXPECT_EQ(ready.click(rects[0].center(), frame), UpdateDetail::Action::later);
  EXPECT_EQ(ready.click(rects[1].center(), frame), UpdateDetail::Action::restart);
}

TEST(PixelProgress, FillsWholeCellsAndAlwaysDrawsTwenty) {
  struct Case {
    double value;
    int filled;
  };
  const Case cases[] = {{0.049, 0}, {0.05, 1}, {0.5, 10}, {0.99, 19},
                        {1.0, 20},  {-1, 0},   {3, 20},   {0.45, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ((PixelProgress{c.value, Qt::green}.filled()), c.filled);
  }
  const PixelProgress bar{0.125, Qt::green};
  EXPECT_EQ(bar.accessibleValue(), "13%");
  const QRectF frame(0, 0, 400, 8);
  EXPECT_EQ(bar.cell(frame, 0), QRectF(0, 2, 18, 4));
  EXPECT_EQ(bar.cell(frame, 19), QRectF(380, 2, 18, 4));
}

}  // namespace
}  // namespace tobrisk
