#include "app/MenuBarMenu.h"

#include <gtest/gtest.h>

#include "ScopedLanguage.h"
#include "TestSupport.h"
#include "app/L10n.h"
#include "app/Preferences.h"

namespace tobrisk {
namespace {

using test::ScopedLanguage;

TEST(MenuBarMenu, HeaderSeparatorsAndActionsInTheirOrder) {
  ScopedLanguage english(AppLanguage::en);
  const std::vector<MenuBarEntry> entries = MenuBarMenu::entries("2.3.1");
  ASSERT_EQ(entries.size(), 6u);
  struct Expected {
    bool separator;
    std::string_view title;
    bool enabled;
    MenuBarAction action;
    std::string_view key;
  };
  const Expected expected[] = {
      {false, "Tobrisk 2.3.1", false, MenuBarAction::none, ""},
      {true, "", false, MenuBarAction::none, ""},
      {false, "Open Settings…", true, MenuBarAction::openSettings, ","},
      {false, "Check for Updates…", true, MenuBarAction::checkForUpdates, ""},
      {true, "", false, MenuBarAction::none, ""},
      {false, "Quit Tobrisk", true, MenuBarAction::quit, "q"},
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].separator, expected[i].separator);
    EXPECT_EQ(entries[i].title, expected[i].title);
    EXPECT_EQ(entries[i].enabled, expected[i].enabled);
    EXPECT_EQ(entries[i].action, expected[i].action);
    EXPECT_EQ(entries[i].keyEquivalent, expected[i].key);
  }
}

TEST(MenuBarMenu, TitlesFollowTheLanguageOfTheMomentTheyAreBuilt) {
  ScopedLanguage language(AppLanguage::en);
  EXPECT_EQ(MenuBarMenu::entries("1.0")[2].title, "Open Settings…");
  language.set(AppLanguage::zh);
  const std::vector<MenuBarEntry> chinese = MenuBarMenu::entries("1.0");
  EXPECT_EQ(chinese[0].title, "Tobrisk 1.0");
  EXPECT_EQ(chinese[2].title, "打开设置…");
  EXPECT_EQ(chinese[3].title, "检查更新…");
  EXPECT_EQ(chinese[5].title, "退出 Tobrisk");
}

TEST(MenuBarMenu, BuildWithoutAShortVersionShowsDev) {
  struct Case {
    std::optional<std::string_view> shortVersion;
    std::string_view shown;
  };
  const Case cases[] = {{std::nullopt, "dev"}, {"", "dev"}, {"1.4.0", "1.4.0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(MenuBarMenu::version(c.shortVersion), c.shown);
  }
  ScopedLanguage english(AppLanguage::en);
  // The version is data: a "%" in it is shown as it is.
  EXPECT_EQ(MenuBarMenu::entries("1.0%@")[0].title, "Tobrisk 1.0%@");
}

}  // namespace
}  // namespace tobrisk
