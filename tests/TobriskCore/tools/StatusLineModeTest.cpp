#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "activity/ClaudeUsage.h"
#include "tools/StatusLineMode.h"
#include "TestSupport.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;

class StatusLineModeTest : public ::testing::Test {
 protected:
  test::ScopedTempDir temp_;
  const fs::path support_ = temp_.path() / "support";
  test::ScopedEnv home_{"TOBRISK_HOME", support_.string()};

  std::string quoted(const fs::path& path) const { return "'" + path.string() + "'"; }
};

TEST_F(StatusLineModeTest, SnapshotIsWrittenPrivatelyAndReplacedWhole) {
  EXPECT_TRUE(StatusLineMode::recordSnapshot(R"({"rate_limits":{"a":1}})", 5));
  const fs::path file = ClaudeUsage::snapshotFile();
  EXPECT_EQ(test::readFile(file), R"({"rate_limits":{"a":1},"updatedAt":5})");
  EXPECT_EQ(test::fileMode(file), 0600);
  EXPECT_EQ(test::fileMode(file.parent_path()), 0700);

  // A looser file from elsewhere is replaced by a private one; no temporary stays behind.
  ::chmod(file.c_str(), 0644);
  EXPECT_TRUE(StatusLineMode::recordSnapshot(R"({"rate_limits":{"b":2}})", 6));
  EXPECT_EQ(test::readFile(file), R"({"rate_limits":{"b":2},"updatedAt":6})");
  EXPECT_EQ(test::fileMode(file), 0600);
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

  // Input without usage leaves the last snapshot alone.
  EXPECT_FALSE(StatusLineMode::recordSnapshot(R"({"model":{}})", 7));
  EXPECT_EQ(test::readFile(file), R"({"rate_limits":{"b":2},"updatedAt":6})");
}

TEST_F(StatusLineModeTest, SnapshotFailuresAreReportedNotThrown) {
  // A plain file where the support folder should be.
  test::writeFile(support_, "x");
  EXPECT_FALSE(StatusLineMode::recordSnapshot(R"({"rate_limits":{}})", 1));
}

TEST_F(StatusLineModeTest, CommandsStatusAndInputPassThrough) {
  const fs::path out = temp_.path() / "out";
  EXPECT_EQ(StatusLineMode::runCommand("cat > " + quoted(out) + "; exit 3", "{\"a\":1}\n"), 3);
  EXPECT_EQ(test::readFile(out), "{\"a\":1}\n");
  EXPECT_EQ(StatusLineMode::runCommand("kill -TERM $$", ""), 128 + SIGTERM);
  EXPECT_EQ(StatusLineMode::runCommand("exit 0", ""), 0);
}

TEST_F(StatusLineModeTest, ACommandThatNeverReadsCannotBlockTheRelay) {
  // Far more than a pipe holds; the command ends without reading a byte.
  EXPECT_EQ(StatusLineMode::runCommand("exit 4", std::string(4 << 20, 'x')), 4);
}

TEST_F(StatusLineModeTest, InputBeyondWhatWasReadStreamsFromTheRest) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string rest(200'000, 'r');
  ASSERT_EQ(::write(fds[1], rest.data(), 60'000), 60'000);
  const fs::path out = temp_.path() / "out";
  // The writer end closes once the remainder is written, from a second process, as a pipe would.
  const pid_t writer = ::fork();
  if (writer == 0) {
    ::close(fds[0]);
    ssize_t ignored = ::write(fds[1], rest.data() + 60'000, rest.size() - 60'000);
    (void)ignored;
    ::_exit(0);
  }
  ::close(fds[1]);
  EXPECT_EQ(StatusLineMode::runCommand("wc -c > " + quoted(out), "head", fds[0]), 0);
  ::close(fds[0]);
  ::waitpid(writer, nullptr, 0);
  EXPECT_EQ(std::stoul(test::readFile(out)), 4 + rest.size());
}

TEST_F(StatusLineModeTest, AnUnknownCommandEndsWithTheShellsNotFoundStatus) {
  EXPECT_EQ(StatusLineMode::runCommand("/nonexistent/line 2>/dev/null", ""), 127);
}

}  // namespace
}  // namespace tobrisk
