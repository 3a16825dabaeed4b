#include "platform/Sounds.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;

class FakePlayer final : public SoundPlayer {
 public:
  bool play(const fs::path& file) override {
    played.push_back(file);
    return starts;
  }
  std::vector<fs::path> played;
  bool starts = true;
};

class SoundsTest : public ::testing::Test {
 protected:
  fs::path user() const { return dir_.path() / "user"; }
  fs::path system() const { return dir_.path() / "system"; }
  void add(const fs::path& file) { test::writeFile(file, "sound"); }

  test::ScopedTempDir dir_;
  FakePlayer player_;
  Sounds sounds_{{dir_.path() / "user", dir_.path() / "system"}, player_};
};

TEST_F(SoundsTest, LookupPrefersTheUsersFolderThenTheExtensionOrder) {
  add(user() / "Glass.wav");
  add(system() / "Glass.oga");
  add(system() / "Ping.wav");
  add(system() / "Ping.oga");
  add(system() / "Chime.WAV");
  add(system() / "Bell.wav");
  add(system() / "Bell.OGA");
  add(system() / "Song.mp3");
  fs::create_directories(system() / "Folder.oga");
  struct Case {
    std::string name;
    std::optional<fs::path> file;
  };
  const Case cases[] = {
      {"Glass", user() / "Glass.wav"},     {"Ping", system() / "Ping.oga"},
      {"Chime", system() / "Chime.WAV"},   {"Bell", system() / "Bell.OGA"},
      {"Song", std::nullopt},              {"Folder", std::nullopt},
      {"", std::nullopt},                  {"../system/Ping", std::nullopt},
      {"glass", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sounds_.url(c.name), c.file);
  }
}

TEST_F(SoundsTest, PlayStartsOnlyAFoundSoundAndSaysWhetherItStarted) {
  add(system() / "Tink.oga");
  EXPECT_FALSE(sounds_.play(""));
  EXPECT_FALSE(sounds_.play("Missing"));
  EXPECT_TRUE(player_.played.empty());
  EXPECT_TRUE(sounds_.play("Tink"));
  player_.starts = false;
  EXPECT_FALSE(sounds_.play("Tink"));
  EXPECT_EQ(player_.played, (std::vector<fs::path>{system() / "Tink.oga", system() / "Tink.oga"}));
}

TEST_F(SoundsTest, DefaultNamesOfTheSettingsPlayTheirFreedesktopCounterparts) {
  add(system() / "message-new-instant.oga");
  add(system() / "dialog-warning.oga");
  EXPECT_TRUE(sounds_.play("Glass"));
  EXPECT_TRUE(sounds_.play("Funk"));
  EXPECT_EQ(player_.played, (std::vector<fs::path>{system() / "message-new-instant.oga",
                                                   system() / "dialog-warning.oga"}));
  // A sound of the user's own under that name still wins.
  add(user() / "Glass.oga");
  sounds_.play("Glass");
  EXPECT_EQ(player_.played.back(), user() / "Glass.oga");
}

TEST_F(SoundsTest, AvailableListsEachNameOnceSortedWithoutRegardToCase) {
  add(user() / "basso.oga");
  add(user() / "Zap.wav");
  add(user() / "Zap.oga");
  add(system() / "Basso.oga");
  add(system() / "Zap.ogg");
  add(system() / "alarm.OGA");
  add(system() / "notes.txt");
  add(system() / "Song.mp3");
  EXPECT_EQ(sounds_.available(), (std::vector<std::string>{"alarm", "basso", "Basso", "Zap"}));
}

TEST_F(SoundsTest, StandardFoldersFollowTheDataDirectoriesWithThemesAfterEachFolder) {
  const fs::path home = dir_.path() / "data-home";
  const fs::path shared = dir_.path() / "shared";
  for (const fs::path& theme : {home / "sounds/mine", shared / "sounds/freedesktop",
                                shared / "sounds/ocean", shared / "sounds/alpha"})
    fs::create_directories(theme);
  test::ScopedEnv dataHome("XDG_DATA_HOME", home.string());
  test::ScopedEnv dataDirs("XDG_DATA_DIRS", shared.string() + ":relative:" + shared.string());
  EXPECT_EQ(Sounds::standardDirectories(),
            (std::vector<fs::path>{home / "sounds", home / "sounds/mine/stereo", shared / "sounds",
                                   shared / "sounds/alpha/stereo", shared / "sounds/ocean/stereo",
                                   shared / "sounds/freedesktop/stereo"}));
}

TEST(CanberraPlayer, FileThatIsNoSoundDoesNotPlayAndNothingBreaks) {
  test::ScopedTempDir dir;
  test::writeFile(dir.path() / "noise.oga", "not a sound");
  CanberraPlayer player;
  EXPECT_FALSE(player.play(dir.path() / "noise.oga"));
  EXPECT_FALSE(player.play(dir.path() / "missing.oga"));
  // Without an audio device this fails too; either way it returns at once.
  const fs::path bell = "/usr/share/sounds/freedesktop/stereo/bell.oga";
  if (fs::exists(bell)) player.play(bell);
}

}  // namespace
}  // namespace tobrisk
