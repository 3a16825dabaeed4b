#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "foundation/AtomicFile.h"
#include "foundation/Error.h"
#include "TestSupport.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;

TEST(AtomicFile, TemporaryIsHiddenBesideTheFile) {
  EXPECT_EQ(AtomicFile::temporaryPath("/h/.claude/settings.json"),
            fs::path("/h/.claude/.settings.json.tobrisk.tmp"));
}

TEST(AtomicFile, ReplaceKeepsThePermissionBitsOfTheOldFile) {
  test::ScopedTempDir dir;
  for (mode_t mode : {0600, 0640, 0755, 0444}) {
    SCOPED_TRACE(mode);
    const fs::path file = dir.path() / "settings.json";
    test::writeFile(file, "old", mode);
    AtomicFile::replace(file, "new");
    EXPECT_EQ(test::readFile(file), "new");
    EXPECT_EQ(test::fileMode(file), mode);
    EXPECT_FALSE(fs::exists(AtomicFile::temporaryPath(file)));
    fs::remove(file);
  }
}

TEST(AtomicFile, NewFileGetsTheProcessDefaultAndItsFolders) {
  test::ScopedTempDir dir;
  const mode_t old = ::umask(027);
  const fs::path file = dir.path() / "a" / "b" / "new.json";
  AtomicFile::replace(file, "{}\n");
  ::umask(old);
  EXPECT_EQ(test::readFile(file), "{}\n");
  EXPECT_EQ(test::fileMode(file), 0640);
}

TEST(AtomicFile, WritesThroughAChainOfLinksAndKeepsThem) {
  test::ScopedTempDir dir;
  const fs::path real = dir.path() / "dotfiles" / "zshrc";
  test::writeFile(real, "old\n", 0600);
  fs::create_symlink("dotfiles/zshrc", dir.path() / "middle");
  fs::create_symlink(dir.path() / "middle", dir.path() / ".zshrc");
  AtomicFile::replace(dir.path() / ".zshrc", "new\n");
  EXPECT_TRUE(fs::is_symlink(dir.path() / ".zshrc"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "middle"));
  EXPECT_EQ(test::readFile(real), "new\n");
  EXPECT_EQ(test::fileMode(real), 0600);
  EXPECT_FALSE(fs::exists(dir.path() / "dotfiles" / ".zshrc.tobrisk.tmp"));

  // A dangling link gets its target created.
  fs::create_symlink("missing.json", dir.path() / "dangling.json");
  AtomicFile::replace(dir.path() / "dangling.json", "x");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling.json"));
  EXPECT_EQ(test::readFile(dir.path() / "missing.json"), "x");

  fs::create_symlink("loop", dir.path() / "loop");
  EXPECT_THROW(AtomicFile::replace(dir.path() / "loop", "x"), Error);
}

TEST(AtomicFile, ALinkPlantedAtTheTemporaryNameIsNotFollowed) {
  test::ScopedTempDir dir;
  const fs::path file = dir.path() / "settings.json";
  const fs::path victim = dir.path() / "victim";
  test::writeFile(file, "old", 0600);
  test::writeFile(victim, "keep", 0644);
  fs::create_symlink(victim, AtomicFile::temporaryPath(file));
  AtomicFile::replace(file, "new");
  EXPECT_EQ(test::readFile(file), "new");
  EXPECT_EQ(test::readFile(victim), "keep");
  EXPECT_FALSE(fs::exists(AtomicFile::temporaryPath(file)));

  // A leftover of an interrupted write is replaced, and the new file is never readable by others
  // in between: it starts 0600 whatever the leftover's mode.
  test::writeFile(AtomicFile::temporaryPath(file), "half", 0666);
  AtomicFile::replace(file, "newer");
  EXPECT_EQ(test::readFile(file), "newer");
  EXPECT_EQ(test::fileMode(file), 0600);
}

TEST(AtomicFile, AFailedReplaceLeavesTheOldFileAndNoTemporary) {
  test::ScopedTempDir dir;
  const fs::path folder = dir.path() / "settings.json";
  fs::create_directories(folder / "inside");
  EXPECT_THROW(AtomicFile::replace(folder, "x"), Error);
  EXPECT_TRUE(fs::is_directory(folder / "inside"));
  EXPECT_FALSE(fs::exists(AtomicFile::temporaryPath(folder)));

  // A plain file where a folder should be.
  test::writeFile(dir.path() / "file", "f");
  EXPECT_THROW(AtomicFile::replace(dir.path() / "file" / "x.json", "x"), Error);
  EXPECT_EQ(test::readFile(dir.path() / "file"), "f");
}

TEST(AtomicFile, ReadTellsAbsentFromUnreadable) {
  test::ScopedTempDir dir;
  EXPECT_EQ(AtomicFile::read(dir.path() / "missing"), std::nullopt);
  EXPECT_EQ(AtomicFile::read(dir.path() / "missing" / "below"), std::nullopt);
  fs::create_symlink("nowhere", dir.path() / "dangling");
  EXPECT_EQ(AtomicFile::read(dir.path() / "dangling"), std::nullopt);
  EXPECT_THROW(AtomicFile::read(dir.path()), Error);
  test::writeFile(dir.path() / "f", std::string("a\0b", 3));
  EXPECT_EQ(AtomicFile::read(dir.path() / "f"), std::string("a\0b", 3));
}

}  // namespace
}  // namespace tobrisk
