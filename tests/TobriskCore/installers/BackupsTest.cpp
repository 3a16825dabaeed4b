#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "installers/Backups.h"
#include "installers/HookInstaller.h"
#include "HookTestHome.h"
#include "TestSupport.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// 2026-03-05T14:03:12Z
const Clock::time_point march5 = Clock::time_point(std::chrono::seconds(1772719392));

std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> all;
  for (const auto& entry : fs::directory_iterator(folder)) {
    all.push_back(entry.path().filename().string());
  }
  std::sort(all.begin(), all.end());
  return all;
}

void setAge(const fs::path& file, Clock::time_point now, std::chrono::seconds age) {
  auto when = std::chrono::duration_cast<std::chrono::seconds>((now - age).time_since_epoch());
  struct timespec times[2] = {{when.count(), 0}, {when.count(), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(Backups, NamesCarryTheSourceTheFileAndTheUTCTime) {
  EXPECT_EQ(Backups::timeStamp(march5), "2026-03-05T140312Z");
  EXPECT_EQ(Backups::group("claude-settings.json.2026-03-05T140312Z.bak"), "claude-settings.json");
  EXPECT_EQ(Backups::group("claude-settings.json.2026-03-05T140312Z-2.bak"),
            "claude-settings.json");
  EXPECT_EQ(Backups::group("kimi-config.toml.2026-03-05T140312Z.bak"), "kimi-config.toml");
}

TEST(Backups, MissingFileMakesNoFolderAndNoBackup) {
  test::ScopedTempDir dir;
  EXPECT_EQ(
      Backups::backup(dir.path() / "none.json", "claude-none.json", dir.path() / "backups", march5),
      std::nullopt);
  EXPECT_FALSE(fs::exists(dir.path() / "backups"));
}

TEST(Backups, ASecondBackupInTheSameSecondKeepsTheFirst) {
  test::ScopedTempDir dir;
  const fs::path file = dir.path() / "settings.json";
  const fs::path folder = dir.path() / "backups";
  test::writeFile(file, "first", 0644);
  Backups::backup(file, "claude-settings.json", folder, march5);
  test::writeFile(file, "second", 0644);
  Backups::backup(file, "claude-settings.json", folder, march5);
  EXPECT_EQ(names(folder),
            (std::vector<std::string>{"claude-settings.json.2026-03-05T140312Z-1.bak",
                                      "claude-settings.json.2026-03-05T140312Z.bak"}));
  EXPECT_EQ(test::readFile(folder / "claude-settings.json.2026-03-05T140312Z.bak"), "first");
  EXPECT_EQ(test::readFile(folder / "claude-settings.json.2026-03-05T140312Z-1.bak"), "second");
  EXPECT_EQ(test::fileMode(folder / "claude-settings.json.2026-03-05T140312Z.bak"), 0600);
  EXPECT_EQ(test::fileMode(folder), 0700);
}

TEST(Backups, PruningKeepsFiveNewestPerGroupAndNothingPastSixtyDays) {
  test::ScopedTempDir dir;
  const fs::path folder = dir.path();
  auto make = [&](const std::string& name, std::chrono::seconds age) {
    test::writeFile(folder / name, name, 0600);
    setAge(folder / name, march5, age);
  };
  using std::chrono::seconds;
  for (int i = 0; i < 6; ++i)
    make("claude-settings.json." + std::to_string(i) + ".bak", seconds(100 * i));
  make("codex-hooks.json.a.bak", seconds(60 * 86400 + 1));
  make("codex-hooks.json.b.bak", seconds(60 * 86400));
  make(".zshrc-1700000000", seconds(400 * 86400));
  make("notes.txt", seconds(400 * 86400));

  Backups::prune(folder, Backups::keepPerGroup, march5);
  EXPECT_EQ(names(folder),
            (std::vector<std::string>{".zshrc-1700000000", "claude-settings.json.0.bak",
                                      "claude-settings.json.1.bak", "claude-settings.json.2.bak",
                                      "claude-settings.json.3.bak", "claude-settings.json.4.bak",
                                      "codex-hooks.json.b.bak", "notes.txt"}));
}

class BackupsTest : public test::HookTestHome {};

TEST_F(BackupsTest, TheSixthBackupOfAFileDeletesTheOldest) {
  const HookTarget target = HookTarget::claude();
  test::writeFile(target.fileURL, "{}");
  // Within one second, and mostly within one clock tick: the names must keep the order.
  for (int i = 0; i < 12; ++i) {
    test::writeFile(target.fileURL, std::to_string(i));
    HookInstaller::backup(target);
  }
  std::vector<std::string> kept;
  for (const std::string& name : backups()) {
    EXPECT_EQ(Backups::group(name), "claude-settings.json");
    kept.push_back(test::readFile(backupsFolder() / name));
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"10", "11", "7", "8", "9"}));
}

}  // namespace
}  // namespace tobrisk
