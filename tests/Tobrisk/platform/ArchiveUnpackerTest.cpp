#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tobrisk
