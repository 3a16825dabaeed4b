#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "IslandHarness.h"
#include "ScopedLanguage.h"
#include "island/views/IslandMenu.h"

namespace tobrisk {
namespace {

std::vector<std::string> titles(const std::vector<IslandMenu::Entry>& entries) {
  std::vector<std::string> result;
  for (const auto& entry : entries) result.push_back(entry.divider() ? "-" : entry.title);
  return result;
}

class IslandMenuTest : public ::testing::Test, protected test::IslandHarness {
 protected:
  IslandMenu menu_{*model_, *actions_, prefs_};
};

TEST_F(IslandMenuTest, AnEmptyIslandStartsWithThePauseItem) {
  EXPECT_EQ(titles(menu_.entries()),
            (std::vector<std::string>{"Pause Tobrisk", "Settings\u2026", "-", "Quit Tobrisk"}));
}

TEST_F(IslandMenuTest, TitlesFollowPinnedAndPausedWhenTheMenuOpens) {
  write(Source::claude, "a");
  ASSERT_TRUE(model_->layout().primary);
  EXPECT_EQ(titles(menu_.entries()).front(), "Keep Open");
  menu_.perform(IslandMenu::Command::keepOpen);
  EXPECT_TRUE(model_->pinned());
  EXPECT_EQ(titles(menu_.entries()).front(), "Release Keep Open");
  menu_.perform(IslandMenu::Command::pause);
  EXPECT_TRUE(prefs_.paused());
  EXPECT_EQ(titles(menu_.entries())[1], "Resume Tobrisk");
}

TEST_F(IslandMenuTest, LeadingEntriesComeFirstWithADivider) {
  int dismissed = 0;
  const auto entries = menu_.entries({{"Dismiss", std::nullopt, [&] { ++dismissed; }}});
  EXPECT_EQ(titles(entries), (std::vector<std::string>{"Dismiss", "-", "Pause Tobrisk",
                                                       "Settings\u2026", "-", "Quit Tobrisk"}));
  // The Qt menu runs the same entries.
  std::unique_ptr<QMenu> qt = menu_.build({{"Dismiss", std::nullopt, [&] { ++dismissed; }}});
  ASSERT_EQ(qt->actions().size(), 6);
  qt->actions()[0]->trigger();
  EXPECT_EQ(dismissed, 1);
}

TEST_F(IslandMenuTest, SettingsAndQuitCallTheirHandlers) {
  int settings = 0, quits = 0;
  model_->onOpenSettings = [&] { ++settings; };
  menu_.quit = [&] { ++quits; };
  std::unique_ptr<QMenu> qt = menu_.build();
  for (QAction* action : qt->actions()) {
    if (action->text() == "Settings\u2026" || action->text() == "Quit Tobrisk") action->trigger();
  }
  EXPECT_EQ(settings, 1);
  EXPECT_EQ(quits, 1);
}

TEST_F(IslandMenuTest, ChineseTitlesComeFromTheTable) {
  test::ScopedLanguage chinese(AppLanguage::zh);
  EXPECT_EQ(titles(menu_.entries()).front(), "暂停 Tobrisk");
}

}  // namespace
}  // namespace tobrisk
