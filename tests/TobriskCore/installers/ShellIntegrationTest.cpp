#include "installers/ShellIntegration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "foundation/Error.h"
#include "TestSupport.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::ScopedEnv;
using test::ScopedTempDir;
using test::writeFile;

std::vector<fs::path> backupsIn(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) found.push_back(entry.path());
  return found;
}

// A support folder, a home and a start-up file path of their own.
class ShellIntegrationTest : public ::testing::Test {
 protected:
  ScopedTempDir dir;
  ScopedEnv support{"TOBRISK_HOME", (dir.path() / "support").string()};
  ScopedEnv home{"HOME", (dir.path() / "home").string()};
  fs::path rc = dir.path() / "home" / ".zshrc";
  fs::path script = dir.path() / "support" / "shell" / "tobrisk.zsh";
  fs::path backups = dir.path() / "support" / "backups";
  const std::string cli = "/opt/tobrisk/bin/tobrisk";

  std::string blockText() const { return ShellIntegration::block(script); }
};

TEST_F(ShellIntegrationTest, StartupFileFollowsZDOTDIRUnlessItIsEmpty) {
  {
    ScopedEnv zdotdir("ZDOTDIR", "/etc/zdot");
    EXPECT_EQ(ShellIntegration::zshrcURL(), fs::path("/etc/zdot/.zshrc"));
  }
  {
    ScopedEnv zdotdir("ZDOTDIR", "");
    EXPECT_EQ(ShellIntegration::zshrcURL(), dir.path() / "home" / ".zshrc");
  }
  EXPECT_EQ(ShellIntegration::scriptURL(), script);
}

TEST_F(ShellIntegrationTest, ScriptQuotesThePathAndRaisesTheMinimumToOneSecond) {
  EXPECT_NE(ShellIntegration::script("/Users/o'neil/bin/tobrisk", 1)
                .find("[[ -x '/Users/o'\\''neil/bin/tobrisk' ]]"),
            std::string::npos);
  for (int min : {0, -5}) {
    EXPECT_NE(ShellIntegration::script(cli, min).find("\ntypeset -gi _tobrisk_min=1\n"),
              std::string::npos);
  }
  std::string text = ShellIntegration::script("/a b/o'x", 30);
  EXPECT_NE(text.find("\ntypeset -gi _tobrisk_min=30\n"), std::string::npos);
  EXPECT_NE(text.find("\n[[ -x '/a b/o'\\''x' ]] || return 0\n"), std::string::npos);
  EXPECT_NE(text.find("\n  ( sleep $_tobrisk_min; '/a b/o'\\''x' shell start --pid $$ --start "
                      "$_tobrisk_start --cwd \"$PWD\" -- \"$_tobrisk_cmd\" ) >/dev/null 2>&1 &!\n"),
            std::string::npos);
  EXPECT_NE(text.find("[[ $_tobrisk_cmd == (git|*\\ git)\\ * ]]"), std::string::npos);
  EXPECT_TRUE(text.starts_with("# Managed by Tobrisk. Turn it off in Tobrisk's settings; do not "
                               "edit.\n[[ -o interactive ]] || return 0\n"));
  EXPECT_TRUE(text.ends_with("\nprecmd_functions=(_tobrisk_precmd $precmd_functions)\n"));
}

TEST_F(ShellIntegrationTest, InstallIntoAMissingFileWritesTheBlockAloneWithoutBackup) {
  ShellIntegration::install(cli, 10, rc, script);
  EXPECT_EQ(readFile(rc), "# >>> tobrisk shell integration >>>\n[ -f '" + script.string() +
                              "' ] && source '" + script.string() +
                              "'\n# <<< tobrisk shell integration <<<\n");
  EXPECT_EQ(readFile(script), ShellIntegration::script(cli, 10));
  EXPECT_TRUE(ShellIntegration::isInstalled(rc));
  EXPECT_TRUE(backupsIn(backups).empty());
}

TEST_F(ShellIntegrationTest, InstallingTwiceKeepsOneBlockAndRewritesOnlyTheScript) {
  writeFile(rc, "export A=1\n");
  ShellIntegration::install(cli, 10, rc, script);
  ASSERT_EQ(backupsIn(backups).size(), 1u);
  EXPECT_EQ(readFile(backupsIn(backups)[0]), "export A=1\n");
  EXPECT_EQ(test::fileMode(backupsIn(backups)[0]), 0600u);

  ShellIntegration::install("/new/tobrisk", 5, rc, script);
  EXPECT_EQ(readFile(rc), "export A=1\n" + blockText());
  EXPECT_EQ(readFile(script), ShellIntegration::script("/new/tobrisk", 5));
  EXPECT_EQ(backupsIn(backups).size(), 1u);
}

TEST_F(ShellIntegrationTest, InstallThenRemoveGivesBackTheFile) {
  struct Case {
    std::string before, after;
  };
  const Case cases[] = {{"export A=1\n", "export A=1\n"},
                        {"export A=1", "export A=1\n"},  // install added the missing line feed
                        {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    writeFile(rc, c.before);
    ShellIntegration::install(cli, 10, rc, script);
    ShellIntegration::remove(rc, script);
    EXPECT_EQ(readFile(rc), c.after);
    EXPECT_FALSE(fs::exists(script));
    EXPECT_FALSE(ShellIntegration::isInstalled(rc));
  }
}

TEST_F(ShellIntegrationTest, MarkerInsideOtherTextCountsAsInstalledAndRemoveKeepsTheText) {
  const std::string text = "echo '# >>> tobrisk shell integration >>> is ours'\n";
  writeFile(rc, text);
  EXPECT_TRUE(ShellIntegration::isInstalled(rc));
  ShellIntegration::install(cli, 10, rc, script);
  EXPECT_EQ(readFile(rc), text);
  ShellIntegration::remove(rc, script);
  EXPECT_EQ(readFile(rc), text);
  EXPECT_EQ(backupsIn(backups).size(), 1u);
}

TEST_F(ShellIntegrationTest, RemoveWithoutStartupFileDeletesTheScript) {
  writeFile(script, "x");
  ShellIntegration::remove(rc, script);
  EXPECT_FALSE(fs::exists(script));
  EXPECT_FALSE(fs::exists(rc));
}

TEST_F(ShellIntegrationTest, BeginMarkerWithoutEndLosesOnlyOurTwoLines) {
  const std::string source = "[ -f '" + script.string() + "' ] && source '" + script.string() + "'";
  writeFile(rc, "a\n# >>> tobrisk shell integration >>>\n" + source + "\nalias ll='ls -l'\nb\n");
  ShellIntegration::remove(rc, script);
  EXPECT_EQ(readFile(rc), "a\nalias ll='ls -l'\nb\n");
}

TEST_F(ShellIntegrationTest, BlocksBetweenUserLinesAreAllTakenOut) {
  writeFile(rc, "a\n" + blockText() + "b\n" + blockText() + "c");
  ShellIntegration::remove(rc, script);
  EXPECT_EQ(readFile(rc), "a\nb\nc");
}

TEST_F(ShellIntegrationTest, UnreadableOrNonUTF8StartupFileIsNeverReplaced) {
  writeFile(rc, "export NAME=\xE9t\xE9\n");
  EXPECT_THROW(ShellIntegration::install(cli, 10, rc, script), Error);
  EXPECT_EQ(readFile(rc), "export NAME=\xE9t\xE9\n");
  EXPECT_FALSE(ShellIntegration::isInstalled(rc));
  EXPECT_NO_THROW(ShellIntegration::remove(rc, script));
  EXPECT_EQ(readFile(rc), "export NAME=\xE9t\xE9\n");

  fs::remove(rc);
  fs::create_directories(rc);  // exists, but cannot be read as a file
  EXPECT_THROW(ShellIntegration::install(cli, 10, rc, script), Error);
  EXPECT_TRUE(fs::is_directory(rc));
  EXPECT_TRUE(backupsIn(backups).empty());
}

TEST_F(ShellIntegrationTest, SymlinkedStartupFileStaysALinkAndKeepsItsMode) {
  const fs::path target = dir.path() / "dotfiles" / "zshrc";
  writeFile(target, "export A=1\n", 0640);
  fs::create_directories(rc.parent_path());
  fs::create_symlink("../dotfiles/zshrc", rc);

  ShellIntegration::install(cli, 10, rc, script);
  EXPECT_TRUE(fs::is_symlink(rc));
  EXPECT_EQ(readFile(target), "export A=1\n" + blockText());
  EXPECT_EQ(test::fileMode(target), 0640u);

  ShellIntegration::remove(rc, script);
  EXPECT_TRUE(fs::is_symlink(rc));
  EXPECT_EQ(readFile(target), "export A=1\n");
  EXPECT_EQ(test::fileMode(target), 0640u);
}

TEST_F(ShellIntegrationTest, ABackupNeverOverwritesAnEarlierOneOfTheSameSecond) {
  const long seconds = static_cast<long>(::time(nullptr));
  const fs::path earlier = backups / (".zshrc-" + std::to_string(seconds));
  const fs::path later = backups / (".zshrc-" + std::to_string(seconds + 1));
  writeFile(earlier, "earlier\n");
  writeFile(later, "later\n");
  writeFile(rc, "now\n");

  fs::path copy = ShellIntegration::backup(rc, "now\n");
  EXPECT_TRUE(copy.filename().string().starts_with(".zshrc-"));
  EXPECT_NE(copy, earlier);
  EXPECT_NE(copy, later);
  EXPECT_EQ(readFile(copy), "now\n");
  EXPECT_EQ(readFile(earlier), "earlier\n");
  EXPECT_EQ(readFile(later), "later\n");
}

// A start job that is still pending after a command longer than the minimum may have finished long
// ago, and on a busy machine its pid may belong to another program of the user by then: only a job
// that must still be asleep is killed, at the prompt and at exit.
TEST_F(ShellIntegrationTest, ThePendingJobIsKilledOnlyWhileItMustStillBeAsleep) {
  if (!fs::exists("/usr/bin/zsh")) GTEST_SKIP() << "zsh is not installed";
  writeFile(script, ShellIntegration::script("/bin/true", 30));
  struct Case {
    const char* hook;
    const char* started;
    const char* status;  // of the stand-in job: 143 killed by the hook, 137 by the test
  };
  const Case cases[] = {
      {"_tobrisk_precmd", "$EPOCHSECONDS", "143"},
      {"_tobrisk_zshexit", "$EPOCHSECONDS", "143"},
      {"_tobrisk_precmd", "$((EPOCHSECONDS - 60))", "137"},
      {"_tobrisk_zshexit", "$((EPOCHSECONDS - 60))", "137"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.hook) + " " + c.started);
    test::ProgramRun run;
    run.argv = {"/usr/bin/zsh", "-f", "-i", "-c",
                "source '" + script.string() + "'; sleep 60 & job=$!; _tobrisk_job=$job; " +
                    "_tobrisk_start=" + c.started + "; _tobrisk_cmd=; " + c.hook +
                    "; kill -KILL $job; wait $job; print $?"};
    run.timeoutSeconds = 30;
    test::ProgramResult r = test::runProgram(run);
    EXPECT_EQ(r.out, std::string(c.status) + "\n") << r.err;
  }
}

}  // namespace
}  // namespace tobrisk
