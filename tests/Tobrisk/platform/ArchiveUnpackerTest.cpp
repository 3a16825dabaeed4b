#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "ManualMainLoop.h"
#include "TestSupport.h"
#include "platform/ArchiveUnpacker.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;

TEST(TarUnpacker, UnpacksAGzipTarAndFailsOnAnythingElse) {
  test::ScopedTempDir dir;
  test::writeFile(dir.path() / "source/bin/Tobrisk", "program");
  test::ProgramRun tar;
  tar.argv = {"tar",
              "-c",
              "-z",
              "-f",
              (dir.path() / "good.tar.gz").string(),
              "-C",
              (dir.path() / "source").string(),
              "bin"};
  test::ProgramResult packed = test::runProgram(tar);
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  test::writeFile(dir.path() / "bad.tar.gz", "not an archive");

  test::ManualMainLoop loop;
  TarUnpacker unpacker(loop);
  struct Case {
    std::string archive;
    bool unpacks;
  };
  for (const Case& c :
       {Case{"good.tar.gz", true}, Case{"bad.tar.gz", false}, Case{"missing.tar.gz", false}}) {
    const fs::path into = dir.path() / (c.archive + ".out");
    fs::create_directory(into);
    std::optional<bool> result;
    unpacker.unpack(dir.path() / c.archive, into, [&](bool unpacked) { result = unpacked; });
    ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); })) << c.archive;
    EXPECT_EQ(*result, c.unpacks) << c.archive;
  }
  EXPECT_EQ(test::readFile(dir.path() / "good.tar.gz.out/bin/Tobrisk"), "program");
}

// Archives made to write outside the folder they are unpacked into, or to hold what no version
// holds: refused before anything is written, and nothing appears outside.
TEST(TarUnpacker, ArchivesThatTryToEscapeAreRefusedBeforeAnythingIsWritten) {
  test::ScopedTempDir dir;
  const fs::path work = dir.path() / "work";
  const fs::path into = work / "into";
  fs::create_directories(into);
  test::writeFile(work / "x", "escaped");
  test::writeFile(dir.path() / "abs/file", "absolute");
  fs::create_directories(dir.path() / "link");
  fs::create_symlink("/etc", dir.path() / "link/etc");
  test::writeFile(dir.path() / "through/etc/tobrisk-escape-test", "through the link");
  test::writeFile(dir.path() / "many/bin/Tobrisk", "program");
  for (std::uint64_t i = 0; i <= TarUnpacker::maxEntries; ++i)
    test::writeFile(dir.path() / "many/f" / std::to_string(i), "");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);

  auto tar = [&](const std::string& name, std::vector<std::string> members) {
    test::ProgramRun run;
    run.argv = {"tar", "-c", "-z", "-P", "-f", (dir.path() / name).string()};
    for (std::string& member : members) run.argv.push_back(std::move(member));
    run.cwd = into;
    test::ProgramResult packed = test::runProgram(run);
    EXPECT_EQ(packed.exitCode, 0) << name << ": " << packed.err;
  };
  tar("absolute.tar.gz", {(dir.path() / "abs/file").string()});
  tar("parent.tar.gz", {"../x"});
  // A link to /etc and then a file through it.
  tar("link.tar.gz", {"-C", (dir.path() / "link").string(), "etc", "-C",
                      (dir.path() / "through").string(), "etc/tobrisk-escape-test"});
  tar("fifo.tar.gz", {"-C", dir.path().string(), "fifo"});
  tar("many.tar.gz", {"-C", (dir.path() / "many").string(), "."});
  fs::remove(work / "x");
  std::vector<std::string> archives = {"absolute.tar.gz", "parent.tar.gz", "link.tar.gz",
                                       "fifo.tar.gz", "many.tar.gz"};
  if (::geteuid() == 0) {
    // Only root can make a device node to pack.
    ASSERT_EQ(::mknod((dir.path() / "null").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
    tar("device.tar.gz", {"-C", dir.path().string(), "null"});
    archives.push_back("device.tar.gz");
  }

  test::ManualMainLoop loop;
  TarUnpacker unpacker(loop);
  for (const std::string& archive : archives) {
    std::optional<bool> result;
    unpacker.unpack(dir.path() / archive, into, [&](bool unpacked) { result = unpacked; });
    ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }, 60)) << archive;
    EXPECT_FALSE(*result) << archive;
    EXPECT_TRUE(fs::is_empty(into)) << archive;
  }
  EXPECT_FALSE(fs::exists(work / "x"));
  EXPECT_FALSE(fs::exists("/etc/tobrisk-escape-test"));
}

}  // namespace
}  // namespace tobrisk
