#include <gtest/gtest.h>

#include "ManualMainLoop.h"
#include "TestSupport.h"
#include "platform/Speech.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> splitNul(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == '\0') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  return parts;
}

TEST(SpdSaySpeech, TheTextReachesTheProgramAsOneArgumentAfterTheOptions) {
  test::ScopedTempDir dir;
  const fs::path out = dir.path() / "args";
  const fs::path program = dir.path() / "spd-say";
  test::writeFile(program, "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + out.string() + ".tmp' && mv '" +
                               out.string() + ".tmp' '" + out.string() + "'\n");
  fs::permissions(program, fs::perms::owner_all);
  test::ManualMainLoop loop;
  bool running = false;
  SpdSaySpeech speech(loop, program.string(), [&] { return running; });
  EXPECT_FALSE(speech.screenReaderRunning());
  running = true;
  EXPECT_TRUE(speech.screenReaderRunning());

  const std::string text = "-w 'quoted'; $(touch pwned) `id`\nsecond line *";
  speech.announce(text);
  ASSERT_TRUE(loop.runUntil([&] { return fs::exists(out); }));
  EXPECT_EQ(splitNul(test::readFile(out)),
            (std::vector<std::string>{"--priority", "important", "--", text}));
  EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST(SpdSaySpeech, AMissingProgramOrAnEmptyTextIsQuiet) {
  test::ManualMainLoop loop;
  SpdSaySpeech missing(loop, "/nonexistent/spd-say", nullptr);
  EXPECT_FALSE(missing.screenReaderRunning());
  missing.announce("Claude Code, waiting for approval");
  missing.announce("");
  loop.runUntil([] { return false; }, 0.3);
  SilentSpeech silent;
  EXPECT_FALSE(silent.screenReaderRunning());
  silent.announce("nothing");
}

}  // namespace
}  // namespace tobrisk
