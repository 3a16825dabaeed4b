#include <gtest/gtest.h>
#include <sys/stat.h>

#include "foundation/Error.h"
#include "TestSupport.h"
#include "session/TobriskPaths.h"
#include "app/CarriedPrograms.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::ScopedTempDir;

struct timespec modified(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mtim;
}

class CarriedProgramsTest : public ::testing::Test {
 protected:
  CarriedProgramsTest()
      : home_("HOME", (dir_.path() / "home").string()),
        support_("TOBRISK_HOME", (dir_.path() / "support").string()) {
    test::writeFile(app() / "tobrisk-hook", "relay v1", 0755);
    test::writeFile(app() / "tobrisk-cli", "tool v1", 0755);
  }
  fs::path app() const { return dir_.path() / "app"; }
  fs::path bin() const { return dir_.path() / "support" / "bin"; }

  ScopedTempDir dir_;
  ScopedEnv home_, support_;
};

TEST_F(CarriedProgramsTest, RelayIsInstalledOnceAndLeftAloneWhileIdentical) {
  HookBinary::installIfNeeded(app());
  fs::path installed = bin() / "tobrisk-hook";
  EXPECT_EQ(test::readFile(installed), "relay v1");
  EXPECT_EQ(test::fileMode(installed), 0755u);
  EXPECT_EQ(test::fileMode(bin()), 0700u);
  // Make the first copy look old, so a rewrite would show in its time.
  struct timespec old[2] = {{1000, 0}, {1000, 0}};
  ::utimensat(AT_FDCWD, installed.c_str(), old, 0);
  HookBinary::installIfNeeded(app());
  EXPECT_EQ(modified(installed).tv_sec, 1000);
  EXPECT_FALSE(fs::exists(bin() / ".tobrisk-hook.tmp"));
}

TEST_F(CarriedProgramsTest, IdenticalRelayThatLostItsExecutePermissionIsReinstalled) {
  // The agents' hooks could not run it, and nothing else would ever repair it.
  test::writeFile(bin() / "tobrisk-hook", "relay v1", 0644);
  HookBinary::installIfNeeded(app());
  EXPECT_EQ(test::fileMode(bin() / "tobrisk-hook"), 0755u);
}

// The agents run {support}/bin/tobrisk-hook as the user: an identical relay that someone else
// could change, or a link to one, is not taken as the app's own.
TEST_F(CarriedProgramsTest, IdenticalRelayThatOthersCouldChangeIsReinstalled) {
  enum class Flaw { groupWritable, worldWritable, link, otherOwner };
  for (Flaw flaw : {Flaw::groupWritable, Flaw::worldWritable, Flaw::link, Flaw::otherOwner}) {
    SCOPED_TRACE(static_cast<int>(flaw));
    if (flaw == Flaw::otherOwner && ::geteuid() != 0) continue;
    fs::remove_all(bin());
    HookBinary::installIfNeeded(app());
    const fs::path installed = bin() / "tobrisk-hook";
    const fs::path elsewhere = dir_.path() / "their-relay";
    switch (flaw) {
      case Flaw::groupWritable:
        ASSERT_EQ(::chmod(installed.c_str(), 0775), 0);
        break;
      case Flaw::worldWritable:
        ASSERT_EQ(::chmod(installed.c_str(), 0757), 0);
        break;
      case Flaw::link:
        test::writeFile(elsewhere, "relay v1", 0777);
        fs::remove(installed);
        fs::create_symlink(elsewhere, installed);
        break;
      case Flaw::otherOwner:
        ASSERT_EQ(::chown(installed.c_str(), 65534, 65534), 0);
        break;
    }
    HookBinary::installIfNeeded(app());
    struct stat info {};
    ASSERT_EQ(::lstat(installed.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(test::readFile(installed), "relay v1");
  }
}

// A bin folder that another user could change is refused before anything is written into it.
TEST_F(CarriedProgramsTest, BinFolderOthersCanChangeIsRefused) {
  fs::create_directories(bin());
  ASSERT_EQ(::chmod(bin().c_str(), 0777), 0);
  EXPECT_THROW(HookBinary::installIfNeeded(app()), Error);
  EXPECT_THROW(CLIBinary::install(app()), Error);
  EXPECT_TRUE(fs::is_empty(bin()));
}

TEST_F(CarriedProgramsTest, DifferentRelayIsReplacedByRenameDespiteALeftoverTemporary) {
  test::writeFile(bin() / "tobrisk-hook", "relay v0", 0700);
  test::writeFile(bin() / ".tobrisk-hook.tmp", "half", 0600);
  fs::path installed = bin() / "tobrisk-hook";
  struct stat before {};
  ::stat(installed.c_str(), &before);
  HookBinary::installIfNeeded(app());
  struct stat after {};
  ::stat(installed.c_str(), &after);
  EXPECT_EQ(test::readFile(installed), "relay v1");
  EXPECT_EQ(test::fileMode(installed), 0755u);
  // A new file took the name in one step; the old one was never rewritten in place.
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_FALSE(fs::exists(bin() / ".tobrisk-hook.tmp"));
}

TEST_F(CarriedProgramsTest, ProgramsWithoutExecutePermissionAreNotCarried) {
  fs::permissions(app() / "tobrisk-hook", fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(app() / "tobrisk-cli", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(HookBinary::bundled(app()));
  EXPECT_THROW(HookBinary::installIfNeeded(app()), Error);
  EXPECT_THROW(CLIBinary::install(app()), Error);
  EXPECT_THROW(HookBinary::installIfNeeded(std::nullopt), Error);
  EXPECT_FALSE(fs::exists(bin()));
  try {
    HookBinary::installIfNeeded(app());
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find("no such file"), std::string::npos) << error.what();
  }
}

TEST_F(CarriedProgramsTest, InstalledPrefixLayoutIsFound) {
  fs::path prefix = dir_.path() / "usr";
  test::writeFile(prefix / "libexec/tobrisk/tobrisk-hook", "relay", 0755);
  fs::create_directories(prefix / "bin");
  EXPECT_EQ(HookBinary::bundled(prefix / "bin"), prefix / "libexec/tobrisk/tobrisk-hook");
  EXPECT_FALSE(CLIBinary::bundled(prefix / "bin"));
}

TEST_F(CarriedProgramsTest, ToolIsCopiedEveryTimeAndLinkedFromLocalBin) {
  fs::path link = dir_.path() / "home/.local/bin/tobrisk";
  CLIBinary::install(app());
  fs::path installed = bin() / "tobrisk";
  EXPECT_EQ(test::readFile(installed), "tool v1");
  EXPECT_EQ(test::fileMode(installed), 0755u);
  ASSERT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), installed);

  struct stat before {};
  ::stat(installed.c_str(), &before);
  CLIBinary::install(app());
  struct stat after {};
  ::stat(installed.c_str(), &after);
  EXPECT_NE(before.st_ino, after.st_ino);
}

TEST_F(CarriedProgramsTest, RegularFileAtTheLinkIsReplacedByTheLink) {
  fs::path link = dir_.path() / "home/.local/bin/tobrisk";
  test::writeFile(link, "an old copy", 0755);
  test::writeFile(bin() / ".tobrisk.tmp", "half", 0600);
  CLIBinary::install(app());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(test::readFile(link), "tool v1");
  EXPECT_FALSE(fs::exists(dir_.path() / "home/.local/bin/.tobrisk.link.tmp"));
}

TEST_F(CarriedProgramsTest, FolderAtTheLinkIsNotDeleted) {
  fs::path link = dir_.path() / "home/.local/bin/tobrisk";
  test::writeFile(link / "keep.txt", "mine", 0644);
  EXPECT_THROW(CLIBinary::install(app()), Error);
  EXPECT_EQ(test::readFile(link / "keep.txt"), "mine");
  // The tool itself was installed before the link failed.
  EXPECT_EQ(test::readFile(bin() / "tobrisk"), "tool v1");
}

}  // namespace
}  // namespace tobrisk
