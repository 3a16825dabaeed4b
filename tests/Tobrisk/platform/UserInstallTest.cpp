#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"
#include "TestVersionFolder.h"
#include "platform/UserInstall.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using Step = UserInstall::Step;

// A user install with version 1.0 current, and a fresh folder holding version 2.0.
class UserInstallTest : public ::testing::Test {
 protected:
  UserInstallTest() : root_(dir_.path() / "lib" / "tobrisk"), install_(root_) {
    test::writeVersionFolder(root_ / "1.0", "one");
    EXPECT_TRUE(install_.point(root_ / "1.0"));
  }

  fs::path incoming() {
    std::optional<fs::path> folder = install_.freshFolder();
    EXPECT_TRUE(folder.has_value());
    test::writeVersionFolder(*folder, "two");
    return *folder;
  }

  std::string currentName() const {
    std::error_code error;
    return fs::read_symlink(root_ / "current", error).string();
  }

  // What the program through `current` prints: the version that starts.
  std::string startCurrent() const {
    test::ProgramRun run;
    run.argv = {install_.currentProgram().string()};
    return test::runProgram(run).out;
  }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  test::ScopedTempDir dir_;
  fs::path root_;
  UserInstall install_;
};

TEST_F(UserInstallTest, TellsAUserInstallFromAPackageAndABuild) {
  struct Case {
    fs::path program;
    UserInstall::Kind kind;
  };
  for (const Case& c : {Case{root_ / "1.0/bin/Tobrisk", UserInstall::Kind::userInstall},
                        Case{root_ / "2.0~r1/bin/Tobrisk", UserInstall::Kind::userInstall},
                        Case{"/usr/bin/Tobrisk", UserInstall::Kind::package},
                        Case{"/work/build/Sources/Tobrisk/Tobrisk", UserInstall::Kind::other},
                        Case{root_ / ".incoming-x/bin/Tobrisk", UserInstall::Kind::other},
                        Case{root_ / "1.0/libexec/Tobrisk", UserInstall::Kind::other},
                        Case{root_ / "1.0/x/bin/Tobrisk", UserInstall::Kind::other}}) {
    EXPECT_EQ(install_.classify(c.program), c.kind) << c.program;
  }
  EXPECT_TRUE(install_.canReplace(root_ / "1.0/bin/Tobrisk"));
  EXPECT_FALSE(install_.canReplace("/usr/bin/Tobrisk"));
}

TEST_F(UserInstallTest, UpdateBecomesCurrentAndTheOldVersionGoesOnceTheNewOneStarted) {
  const fs::path folder = incoming();
  std::vector<Step> steps;
  EXPECT_EQ(install_.install(folder, "2.0", [&](Step step) { steps.push_back(step); }),
            std::nullopt);
  EXPECT_EQ(steps, (std::vector<Step>{Step::checked, Step::moved, Step::swapped}));
  EXPECT_EQ(currentName(), "2.0") << "a relative link";
  EXPECT_EQ(startCurrent(), "two\n");
  EXPECT_EQ(entries(), (std::vector<std::string>{"1.0", "2.0", "current"}))
      << "the old version stays until the new one has started";

  // The old version starting again (run by its path) removes nothing.
  install_.pruneAfterStart(root_ / "1.0/bin/Tobrisk");
  EXPECT_EQ(entries(), (std::vector<std::string>{"1.0", "2.0", "current"}));
  fs::create_directory(root_ / ".incoming-left");
  install_.pruneAfterStart(root_ / "2.0/bin/Tobrisk");
  EXPECT_EQ(entries(), (std::vector<std::string>{"2.0", "current"}));
}

TEST_F(UserInstallTest, FolderThatIsNotACleanCompleteVersionChangesNothing) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> spoil;
  };
  const Case cases[] = {
      {"link to /etc", [](const fs::path& f) { fs::create_symlink("/etc", f / "etc"); }},
      {"link that climbs out",
       [](const fs::path& f) { fs::create_symlink("../../..", f / "bin/up"); }},
      {"fifo", [](const fs::path& f) { ASSERT_EQ(::mkfifo((f / "pipe").c_str(), 0600), 0); }},
      {"hard link to a file outside",
       [this](const fs::path& f) {
         test::writeFile(dir_.path() / "outside", "x");
         fs::create_hard_link(dir_.path() / "outside", f / "inside");
       }},
      {"no relay", [](const fs::path& f) { fs::remove(f / "libexec/tobrisk/tobrisk-hook"); }},
      {"program not executable", [](const fs::path& f) { ::chmod((f / "bin/Tobrisk").c_str(), 0644); }},
      {"too many files",
       [](const fs::path& f) {
         fs::create_directory(f / "many");
         for (std::uint64_t i = 0; i < UserInstall::maxEntries; ++i)
           test::writeFile(f / "many" / std::to_string(i), "");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = incoming();
    c.spoil(folder);
    EXPECT_NE(install_.install(folder, "2.0"), std::nullopt);
    EXPECT_EQ(currentName(), "1.0");
    EXPECT_TRUE(fs::exists(folder)) << "the caller removes it";
    EXPECT_FALSE(fs::exists(root_ / "2.0"));
    fs::remove_all(folder);
  }
  EXPECT_EQ(startCurrent(), "one\n");
}

TEST_F(UserInstallTest, ModesAreTightenedAndBadNamesRefused) {
  const fs::path folder = incoming();
  test::writeFile(folder / "share/open", "x", 06777);
  EXPECT_EQ(install_.install(folder, "../2.0"), "The update's version cannot name a folder.");
  EXPECT_EQ(install_.install(folder, "current"), "The update's version cannot name a folder.");
  EXPECT_EQ(install_.install(root_ / "1.0", "2.0"), "The update is not beside the versions.");
  EXPECT_EQ(install_.install(folder, "1.0"), "This version is already installed.");
  EXPECT_EQ(currentName(), "1.0");
  EXPECT_EQ(install_.install(folder, "2.0"), std::nullopt);
  EXPECT_EQ(test::fileMode(root_ / "2.0/share/open"), 0755u);
}

// The app killed at each step of the install leaves `current` at a complete version that starts.
TEST_F(UserInstallTest, KillAtEachStepLeavesACurrentThatStarts) {
  struct Case {
    Step step;
    std::string starts;
  };
  for (const Case& c : {Case{Step::checked, "one\n"}, Case{Step::moved, "one\n"},
                        Case{Step::swapped, "two\n"}}) {
    SCOPED_TRACE(static_cast<int>(c.step));
    ASSERT_TRUE(install_.point(root_ / "1.0"));
    fs::remove_all(root_ / "2.0");
    const fs::path folder = incoming();
    pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      install_.install(folder, "2.0", [&](Step step) {
        if (step == c.step) ::raise(SIGKILL);
      });
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(startCurrent(), c.starts);
    // The next start of the current version clears what the killed install left.
    install_.pruneAfterStart(*install_.currentFolder() / "bin/Tobrisk");
    EXPECT_EQ(entries(), (std::vector<std::string>{c.starts == "one\n" ? "1.0" : "2.0", "current"}));
    EXPECT_EQ(startCurrent(), c.starts);
  }
}

TEST_F(UserInstallTest, RelaunchFallsBackToThePreviousVersionWhenTheNewOneCannotStart) {
  const fs::path folder = incoming();
  ASSERT_EQ(install_.install(folder, "2.0"), std::nullopt);
  ::chmod((root_ / "2.0/bin/Tobrisk").c_str(), 0644);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::dup2(out[1], 1);
    install_.relaunch(root_ / "1.0");
    ::_exit(3);
  }
  ::close(out[1]);
  std::string printed;
  char buffer[64];
  ssize_t got = 0;
  while ((got = ::read(out[0], buffer, sizeof buffer)) > 0) printed.append(buffer, got);
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(printed, "one\n");
  EXPECT_EQ(currentName(), "1.0");
}

}  // namespace
}  // namespace tobrisk
