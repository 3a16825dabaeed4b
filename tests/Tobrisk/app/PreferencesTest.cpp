#include <gtest/gtest.h>

#include <set>

#include "foundation/OrderedJSON.h"
#include "TestSupport.h"
#include "app/Preferences.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::ScopedTempDir;

class PreferencesTest : public ::testing::Test {
 protected:
  fs::path file() const { return dir_.path() / "config" / "tobrisk" / "settings.json"; }
  void store(const std::string& json) { test::writeFile(file(), json, 0600); }
  JSONValue stored() const { return OrderedJSON::parse(test::readFile(file())); }

  ScopedTempDir dir_;
};

TEST_F(PreferencesTest, FirstStartHasEveryDefaultAndWritesNothing) {
  Preferences prefs(file());
  EXPECT_TRUE(prefs.claudeEnabled());
  EXPECT_FALSE(prefs.soundEnabled());
  EXPECT_EQ(prefs.soundAttention(), "Funk");
  EXPECT_EQ(prefs.soundBubble(), "Glass");
  EXPECT_EQ(prefs.autoServers(), AutoServerMode::briefly);
  EXPECT_EQ(prefs.doneLinger(), 4.0);
  EXPECT_EQ(prefs.notchMode(), NotchMode::automatic);
  EXPECT_EQ(prefs.terminal(), TerminalPreference::automatic);
  EXPECT_EQ(prefs.language(), AppLanguage::automatic);
  EXPECT_EQ(prefs.displayTarget(), "follow");
  EXPECT_EQ(prefs.approvalFallback(), 60);
  EXPECT_EQ(prefs.shellMinSeconds(), 10);
  EXPECT_FALSE(prefs.shellWatch());
  EXPECT_FALSE(prefs.onboarded());
  EXPECT_TRUE(prefs.externalPush());
  EXPECT_TRUE(prefs.watchedServices().empty());
  EXPECT_TRUE(prefs.watchedRepos().empty());
  EXPECT_TRUE(prefs.autoRepos().empty());
  EXPECT_TRUE(prefs.ignoredRepos().empty());
  EXPECT_TRUE(prefs.effectiveRepos().empty());
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(PreferencesTest, StoredKeysAreTheDocumentedOnesEachOnce) {
  std::set<std::string_view> keys;
#define TOBRISK_PREFERENCE_KEY_NAME(name, Name, key, Type, fallback) keys.insert(key);
  TOBRISK_PREFERENCES(TOBRISK_PREFERENCE_KEY_NAME)
#undef TOBRISK_PREFERENCE_KEY_NAME
  EXPECT_EQ(keys.size(), 46u);
  for (std::string_view key : {"source.claude", "source.commandcode", "source.build",
                               "source.service", "source.git", "approvalFallback", "notchMode"})
    EXPECT_TRUE(keys.count(key)) << key;
}

TEST_F(PreferencesTest, EveryTypeRoundTripsThroughTheFile) {
  {
    Preferences prefs(file());
    prefs.setSoundEnabled(true);
    prefs.setSoundBubble("");
    prefs.setAutoServers(AutoServerMode::whileRunning);
    prefs.setDoneLinger(12.5);
    prefs.setNotchMode(NotchMode::dropDown);
    prefs.setTerminal(TerminalPreference::iterm);
    prefs.setLanguage(AppLanguage::zh);
    prefs.setApprovalFallback(-3);
    prefs.setWatchedServices({"3000", "docker:postgres", ""});
    prefs.setKimiEnabled(false);
    prefs.setDisplayTarget("0A1B-\u00e9");
  }
  EXPECT_EQ(test::fileMode(file()), 0600u);
  Preferences again(file());
  EXPECT_TRUE(again.soundEnabled());
  EXPECT_EQ(again.soundBubble(), "");
  EXPECT_EQ(again.autoServers(), AutoServerMode::whileRunning);
  EXPECT_EQ(again.doneLinger(), 12.5);
  EXPECT_EQ(again.notchMode(), NotchMode::dropDown);
  EXPECT_EQ(again.terminal(), TerminalPreference::iterm);
  EXPECT_EQ(again.language(), AppLanguage::zh);
  EXPECT_EQ(again.approvalFallback(), -3);
  EXPECT_EQ(again.watchedServices(), (StringList{"3000", "docker:postgres", ""}));
  EXPECT_FALSE(again.kimiEnabled());
  EXPECT_EQ(again.displayTarget(), "0A1B-\u00e9");
  // Only assigned keys are written: an unassigned setting follows a changed default.
  EXPECT_EQ(stored()["onboarded"], nullptr);
  EXPECT_EQ(stored()["language"]->stringValue(), "zh");
}

TEST_F(PreferencesTest, ValueOfTheWrongTypeLoadsAsTheDefault) {
  store(R"({"source.claude": "yes", "soundAttention": 3, "doneLinger": "4", "approvalFallback": 2.5,
            "watchedRepos": "/r", "autoRepos": ["/a", 1], "notchMode": "notch",
            "terminal": "Terminal", "language": "fr", "autoServers": "never",
            "displayTarget": null, "shellWatch": 1})");
  Preferences prefs(file());
  EXPECT_TRUE(prefs.claudeEnabled());
  EXPECT_EQ(prefs.soundAttention(), "Funk");
  EXPECT_EQ(prefs.doneLinger(), 4.0);
  EXPECT_EQ(prefs.approvalFallback(), 60);
  EXPECT_TRUE(prefs.watchedRepos().empty());
  EXPECT_TRUE(prefs.autoRepos().empty());
  EXPECT_EQ(prefs.notchMode(), NotchMode::automatic);
  EXPECT_EQ(prefs.terminal(), TerminalPreference::automatic);
  EXPECT_EQ(prefs.language(), AppLanguage::automatic);
  EXPECT_EQ(prefs.autoServers(), AutoServerMode::briefly);
  EXPECT_EQ(prefs.displayTarget(), "follow");
  EXPECT_FALSE(prefs.shellWatch());
}

TEST_F(PreferencesTest, StoredNumbersKeepTheirValueExceptShellMinimum) {
  struct Case {
    std::string json;
    int shellMinSeconds;
    int approvalFallback;
  };
  const Case cases[] = {
      {R"({"shellMinSeconds": 0, "approvalFallback": 500})", 1, 500},
      {R"({"shellMinSeconds": -4, "approvalFallback": 5})", 1, 5},
      {R"({"shellMinSeconds": 25, "approvalFallback": 60.0})", 25, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    store(c.json);
    Preferences prefs(file());
    EXPECT_EQ(prefs.shellMinSeconds(), c.shellMinSeconds);
    EXPECT_EQ(prefs.approvalFallback(), c.approvalFallback);
  }
  // The file keeps what was stored: only the running app reads at least one second.
  store(R"({"shellMinSeconds": 0})");
  Preferences prefs(file());
  prefs.setPaused(true);
  EXPECT_EQ(stored()["shellMinSeconds"]->integerValue(), 0);
}

TEST_F(PreferencesTest, UnreadableFileGivesDefaultsAndIsKeptUntilASettingChanges) {
  const std::string corrupt = "{\"source.claude\": false,";
  store(corrupt);
  {
    Preferences prefs(file());
    EXPECT_TRUE(prefs.claudeEnabled());
    EXPECT_EQ(test::readFile(file()), corrupt);
  }
  Preferences prefs(file());
  prefs.setOnboarded(true);
  EXPECT_EQ(stored()["onboarded"]->boolValue(), true);
  fs::path aside = file();
  aside += ".unreadable";
  EXPECT_EQ(test::readFile(aside), corrupt);
}

TEST_F(PreferencesTest, LinkedSettingsFileStaysALink) {
  fs::path real = dir_.path() / "dotfiles" / "settings.json";
  test::writeFile(real, R"({"paused": true})", 0600);
  fs::create_directories(file().parent_path());
  fs::create_symlink(real, file());
  Preferences prefs(file());
  EXPECT_TRUE(prefs.paused());
  prefs.setPaused(false);
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(OrderedJSON::parse(test::readFile(real))["paused"]->boolValue(), false);
}

TEST_F(PreferencesTest, NonObjectDocumentIsUnreadable) {
  store("[true]");
  Preferences prefs(file());
  EXPECT_TRUE(prefs.claudeEnabled());
  prefs.setClaudeEnabled(false);
  EXPECT_EQ(Preferences(file()).claudeEnabled(), false);
}

TEST_F(PreferencesTest, KeysOfOtherVersionsSurviveAWrite) {
  store(R"({"futureKey": {"a": [1, 2.50]}, "paused": false})");
  Preferences prefs(file());
  prefs.setPaused(true);
  JSONValue document = stored();
  ASSERT_NE(document["futureKey"], nullptr);
  EXPECT_EQ(OrderedJSON::compact(*document["futureKey"]), R"({"a":[1,2.50]})");
  EXPECT_EQ(document.objectValue()->front().key, "futureKey");
}

TEST_F(PreferencesTest, ObserversHearChangesOnlyAndEqualAssignmentsStillWrite) {
  Preferences prefs(file());
  std::vector<PreferenceKey> heard;
  Cancellable observation = prefs.observe([&](PreferenceKey key) { heard.push_back(key); });
  prefs.setPaused(false);
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(stored()["paused"]->boolValue(), false);
  prefs.setPaused(true);
  prefs.setWatchedRepos({"/a"});
  prefs.setWatchedRepos({"/a"});
  EXPECT_EQ(heard, (std::vector{PreferenceKey::paused, PreferenceKey::watchedRepos}));
  observation.cancel();
  prefs.setPaused(false);
  EXPECT_EQ(heard.size(), 2u);
}

TEST_F(PreferencesTest, ObserverCancelledByAnotherDuringANotificationIsNotCalled) {
  Preferences prefs(file());
  int secondCalls = 0;
  Cancellable second;
  Cancellable first = prefs.observe([&](PreferenceKey) { second.cancel(); });
  second = prefs.observe([&](PreferenceKey) { ++secondCalls; });
  prefs.setPaused(true);
  EXPECT_EQ(secondCalls, 0);
}

TEST_F(PreferencesTest, UpdateIsAlwaysEnabled) {
  Preferences prefs(file());
  for (Source source : allSources) {
    if (source == Source::update) continue;
    SCOPED_TRACE(std::string(rawValue(source)));
    EXPECT_TRUE(prefs.isEnabled(source));
  }
  prefs.setClaudeEnabled(false);
  prefs.setKimiEnabled(false);
  prefs.setBuildEnabled(false);
  prefs.setServiceEnabled(false);
  prefs.setGitEnabled(false);
  EXPECT_FALSE(prefs.isEnabled(Source::claude));
  EXPECT_FALSE(prefs.isEnabled(Source::kimi));
  EXPECT_FALSE(prefs.isEnabled(Source::git));
  EXPECT_TRUE(prefs.isEnabled(Source::codex));
  EXPECT_TRUE(prefs.isEnabled(Source::update));
}

TEST_F(PreferencesTest, EffectiveReposAddExistingFollowedOnesNotWatchedOrIgnored) {
  fs::path a = dir_.path() / "A", b = dir_.path() / "B", c = dir_.path() / "C";
  fs::create_directories(a);
  fs::create_directories(b);
  fs::create_directories(c);
  std::string d = (dir_.path() / "D").string();
  Preferences prefs(file());
  prefs.setWatchedRepos({a.string()});
  prefs.setAutoRepos({b.string(), a.string(), c.string(), d});
  prefs.setIgnoredRepos({c.string()});
  EXPECT_EQ(prefs.effectiveRepos(), (StringList{a.string(), b.string()}));
  prefs.setFollowAgentRepos(false);
  EXPECT_EQ(prefs.effectiveRepos(), (StringList{a.string()}));
}

TEST_F(PreferencesTest, DefaultFileFollowsXdgConfigHomeOnlyWhenAbsolute) {
  ScopedEnv home("HOME", dir_.path().string());
  {
    ScopedEnv config("XDG_CONFIG_HOME", "/etc/xdg-test");
    EXPECT_EQ(Preferences::defaultFile(), "/etc/xdg-test/tobrisk/settings.json");
  }
  for (std::optional<std::string> value :
       {std::optional<std::string>("relative"), std::optional<std::string>(""),
        std::optional<std::string>()}) {
    ScopedEnv config("XDG_CONFIG_HOME", value);
    EXPECT_EQ(Preferences::defaultFile(), dir_.path() / ".config/tobrisk/settings.json");
  }
}

}  // namespace
}  // namespace tobrisk
