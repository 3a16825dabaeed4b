#include <gtest/gtest.h>

#include <set>

#include "ScopedLanguage.h"
#include "TestSupport.h"
#include "app/L10n.h"
#include "app/Preferences.h"

namespace tobrisk {
namespace {

using test::ScopedLanguage;

TEST(L10nTable, EveryPairKeepsItsPlaceholdersInOrder) {
  for (const L10n::Pair& pair : L10n::pairs()) {
    SCOPED_TRACE(std::string(pair.english));
    EXPECT_EQ(L10n::placeholders(pair.english), L10n::placeholders(pair.chinese));
    EXPECT_FALSE(pair.chinese.empty());
    EXPECT_EQ(pair.english.starts_with(' '), pair.chinese.starts_with(' '));
  }
}

TEST(L10nTable, EachEnglishTextOnceAndAllTranslated) {
  std::set<std::string_view> seen;
  for (const L10n::Pair& pair : L10n::pairs()) {
    EXPECT_TRUE(seen.insert(pair.english).second) << pair.english;
  }
  EXPECT_EQ(L10n::pairs().size(), 402u);
  EXPECT_EQ(L10n::zh().size(), L10n::pairs().size());
  // Names and the app's own name read the same in both languages; everything else is translated.
  const std::set<std::string_view> same = {"Xcode", "GitHub", "Terminal", "iTerm2", "Tobrisk %@"};
  for (const L10n::Pair& pair : L10n::pairs()) {
    if (!same.count(pair.english)) {
      EXPECT_NE(pair.english, pair.chinese) << pair.english;
    }
  }
}

TEST(L10nTable, KnownTranslations) {
  struct Case {
    std::string_view english, chinese;
  };
  const Case cases[] = {{"Agents", "智能体"},
                        {"Version %@", "版本 %@"},
                        {"%lld files", "%lld 个文件"},
                        {"Quit Tobrisk", "退出 Tobrisk"},
                        {"Tobrisk %@", "Tobrisk %@"}};
  for (const Case& c : cases) EXPECT_EQ(L10n::lookup(c.english, AppLanguage::zh), c.chinese);
  EXPECT_NE(L10n::zh().find("This is a preview of the update prompt.\nRelease notes appear here, "
                            "one line per change.\nNothing is downloaded or installed."),
            L10n::zh().end());
  EXPECT_NE(L10n::zh().find(" Last event %@."), L10n::zh().end());
}

TEST(L10n, AutomaticFollowsTheFirstPreferredLanguage) {
  struct Case {
    std::vector<std::string> preferred;
    AppLanguage expected;
  };
  const Case cases[] = {{{"zh-Hans", "en"}, AppLanguage::zh},
                        {{"zh-Hant-TW"}, AppLanguage::zh},
                        {{"zh_CN"}, AppLanguage::zh},
                        {{"en-GB", "zh-Hans"}, AppLanguage::en},
                        {{}, AppLanguage::en},
                        {{"C"}, AppLanguage::en}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preferred.empty() ? "none" : c.preferred.front());
    EXPECT_EQ(resolved(AppLanguage::automatic, c.preferred), c.expected);
    EXPECT_EQ(resolved(AppLanguage::en, c.preferred), AppLanguage::en);
    EXPECT_EQ(resolved(AppLanguage::zh, c.preferred), AppLanguage::zh);
  }
}

TEST(L10n, StoredNamesOfTheLanguages) {
  for (AppLanguage language : allAppLanguages)
    EXPECT_EQ(appLanguageFromRawValue(rawValue(language)), language);
  EXPECT_EQ(rawValue(AppLanguage::automatic), "auto");
  EXPECT_EQ(appLanguageFromRawValue("zh-Hans"), std::nullopt);
  EXPECT_EQ(appLanguageFromRawValue("ZH"), std::nullopt);
}

TEST(L10n, TrFillsArgumentsInTheChosenLanguage) {
  {
    ScopedLanguage chinese(AppLanguage::zh);
    EXPECT_EQ(tr("Version %@", "1.4.2"), "版本 1.4.2");
    EXPECT_EQ(tr("%lld files", 3), "3 个文件");
    EXPECT_EQ(tr("Top %lld frames kept, %lld left out, home folder removed", 5, 12),
              "保留前 5 帧，省略 12 帧，已移除主目录");
    EXPECT_EQ(tr("Not in the table %@", "x"), "Not in the table x");
    EXPECT_EQ(tr("Agents"), "智能体");
  }
  ScopedLanguage english(AppLanguage::en);
  EXPECT_EQ(tr("Agents"), "Agents");
  EXPECT_EQ(tr("Couldn't update %@: %@", std::string("a.json"), "denied"),
            "Couldn't update a.json: denied");
}

TEST(L10n, ArgumentsAreDataNeverFormats) {
  ScopedLanguage english(AppLanguage::en);
  EXPECT_EQ(tr("Running %@", "%@ %lld %n %s %%"), "Running %@ %lld %n %s %%");
  EXPECT_EQ(tr("Reaches 80% of %@", "x"), "Reaches 80% of x");
  EXPECT_EQ(tr("100%% of %@", "x"), "100% of x");
  // Without arguments the text is returned as written.
  EXPECT_EQ(tr("Tell me at 80% and 95%%"), "Tell me at 80% and 95%%");
  // A placeholder without an argument stays; an extra argument is ignored.
  EXPECT_EQ(tr("%@ and %@", "one"), "one and %@");
  EXPECT_EQ(tr("%lld-minute limit", 90, "extra"), "90-minute limit");
  EXPECT_EQ(tr("%lld items", -7), "-7 items");
}

}  // namespace
}  // namespace tobrisk
