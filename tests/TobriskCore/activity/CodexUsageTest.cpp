#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <string>
#include <vector>

#include "activity/CodexUsage.h"
#include "TestSupport.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;

const fs::path data = fs::path(TOBRISK_TEST_DATA) / "usage";

using Windows = std::vector<UsageWindow>;

UsageWindow primary(double percent, std::int64_t minutes = 300, double resets = 1748772000) {
  return {"codex.primary", Source::codex, minutes, percent, resets};
}
UsageWindow secondary(double percent, std::int64_t minutes = 10080, double resets = 1749200000) {
  return {"codex.secondary", Source::codex, minutes, percent, resets};
}

std::string limitsLine(const std::string& primaryJSON, const std::string& secondaryJSON) {
  return R"({"type":"event_msg","payload":{"type":"token_count","rate_limits":{"primary":)" +
         primaryJSON + R"(,"secondary":)" + secondaryJSON + "}}}";
}

void setModified(const fs::path& path, time_t seconds) {
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(CodexUsage, WindowsOfOneLine) {
  const std::string full = R"({"used_percent":41.0,"window_minutes":300,"resets_at":1748772000})";
  const std::string week = R"({"used_percent":12.5,"window_minutes":10080,"resets_at":1749200000})";
  struct Case {
    const char* name;
    std::string line;
    std::optional<Windows> windows;
  };
  const Case cases[] = {
      {"both windows", limitsLine(full, week), Windows{primary(41), secondary(12.5)}},
      {"limits at the top level",
       R"({"rate_limits":{"primary":)" + full + R"(,"secondary":)" + week + "}}",
       Windows{primary(41), secondary(12.5)}},
      {"payload that is not an object is passed over",
       R"({"payload":"text","rate_limits":{"primary":)" + full + "}}", Windows{primary(41)}},
      {"primary without window_minutes",
       limitsLine(R"({"used_percent":41.0,"resets_at":1748772000})", week),
       Windows{secondary(12.5)}},
      {"a member that is text is no number",
       limitsLine(full, R"({"used_percent":"12","window_minutes":10080,"resets_at":1749200000})"),
       Windows{primary(41)}},
      {"fractional minutes are cut to whole ones",
       limitsLine(R"({"used_percent":5,"window_minutes":299.7,"resets_at":1748772000})", "null"),
       Windows{primary(5, 299)}},
      {"minutes beyond any integer",
       limitsLine(R"({"used_percent":5,"window_minutes":1e300,"resets_at":1748772000})", "null"),
       std::nullopt},
      {"extra members are ignored",
       limitsLine(R"({"used_percent":99.95,"window_minutes":300,"resets_at":1748772000,"x":[1]})",
                  "{}"),
       Windows{primary(99.95)}},
      {"both incomplete", limitsLine("{}", R"({"used_percent":1})"), std::nullopt},
      {"rate_limits that is not an object", R"({"payload":{"rate_limits":[{"used_percent":1}]}})",
       std::nullopt},
      {"both names quoted but no rate_limits member",
       R"({"payload":{"note":"\"x\"","output":{"rate_limits":{"used_percent":5}}}})", std::nullopt},
      {"names present only unquoted", R"({"msg":"rate_limits used_percent"})", std::nullopt},
      {"not an object", R"(["rate_limits","used_percent"])", std::nullopt},
      {"not JSON", R"({"rate_limits":{"used_percent":)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CodexUsage::windows(c.line), c.windows);
  }
}

TEST(CodexUsage, LatestTakesTheLastLineWithLimits) {
  const std::string log = test::readFile(data / "codex-rollout.jsonl");
  EXPECT_EQ(CodexUsage::latest(log), (Windows{primary(83), secondary(14)}));

  // The caller cuts at a byte offset: the broken first line is skipped, not fatal.
  const std::string cut = log.substr(log.find("primary"));
  EXPECT_EQ(CodexUsage::latest(cut), (Windows{primary(83), secondary(14)}));
  EXPECT_EQ(CodexUsage::latest(cut.substr(0, cut.find('\n'))), std::nullopt);

  // Codex was still writing the last line: the complete one before it counts.
  EXPECT_EQ(CodexUsage::latest(test::readFile(data / "codex-truncated.jsonl")),
            (Windows{primary(41), secondary(12.5)}));

  // Incomplete limits on the last line fall back to the line before.
  EXPECT_EQ(CodexUsage::latest(log + limitsLine("{}", "{}") + "\n\n\n"),
            (Windows{primary(83), secondary(14)}));

  EXPECT_EQ(CodexUsage::latest(test::readFile(data / "codex-no-limits.jsonl")), std::nullopt);
  EXPECT_EQ(CodexUsage::latest(""), std::nullopt);
  EXPECT_EQ(CodexUsage::latest("\n\n"), std::nullopt);
}

TEST(CodexUsage, RecentLogsAreTheNewestRolloutFilesOutsideHiddenFolders) {
  test::ScopedTempDir home;
  const fs::path sessions = CodexUsage::sessionsDirectory(home.path());
  EXPECT_EQ(sessions, home.path() / ".codex" / "sessions");
  EXPECT_TRUE(CodexUsage::recentLogs(sessions).empty());  // no folder at all

  struct File {
    const char* path;
    time_t modified;
  };
  const File files[] = {
      {"2025/06/01/rollout-a.jsonl", 1000}, {"2025/06/02/rollout-b.jsonl", 5000},
      {"2025/06/03/rollout-c.jsonl", 3000}, {"2025/06/03/rollout-d.jsonl", 4000},
      {"2025/06/04/rollout-e.jsonl", 2000}, {"2025/06/04/.rollout-hidden.jsonl", 9000},
      {".trash/rollout-old.jsonl", 9000},   {"2025/06/04/rollout-f.json", 9000},
      {"2025/06/04/session-g.jsonl", 9000},
  };
  for (const File& f : files) {
    test::writeFile(sessions / f.path, "{}\n");
    setModified(sessions / f.path, f.modified);
  }
  fs::create_directories(sessions / "2025/06/05/rollout-dir.jsonl");

  EXPECT_EQ(CodexUsage::recentLogs(sessions),
            (std::vector<fs::path>{
                sessions / "2025/06/02/rollout-b.jsonl", sessions / "2025/06/03/rollout-d.jsonl",
                sessions / "2025/06/03/rollout-c.jsonl", sessions / "2025/06/04/rollout-e.jsonl"}));
  EXPECT_EQ(CodexUsage::recentLogs(sessions, 1).size(), 1u);
}

TEST(CodexUsage, ReadTailKeepsOnlyTheLastBytesAsValidText) {
  test::ScopedTempDir dir;
  const fs::path log = dir.path() / "rollout-x.jsonl";
  test::writeFile(log,
                  "\xc3\xa9"
                  "abc");  // "é" then "abc"
  EXPECT_EQ(CodexUsage::readTail(log, 100),
            "\xc3\xa9"
            "abc");
  // Cut inside the two-byte letter: its second half becomes U+FFFD.
  EXPECT_EQ(CodexUsage::readTail(log, 4),
            "\xef\xbf\xbd"
            "abc");
  EXPECT_EQ(CodexUsage::readTail(dir.path() / "missing.jsonl"), std::nullopt);
  EXPECT_EQ(CodexUsage::readTail(dir.path()), std::nullopt);
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(CodexUsage::readTail(dir.path() / "fifo"), std::nullopt);  // and does not block
}

TEST(CodexUsage, CurrentReadsOnlyTheEndOfALargeLogAndFallsBackToOlderLogs) {
  test::ScopedTempDir home;
  const fs::path sessions = CodexUsage::sessionsDirectory(home.path());
  const std::string filler = R"({"type":"response_item","payload":{"type":"message","content":")" +
                             std::string(200, 'x') + "\"}}\n";

  // The newest log is large; its only limits lie before its last 400,000 bytes.
  std::string large =
      limitsLine(R"({"used_percent":99,"window_minutes":300,"resets_at":1748772000})", "null") +
      "\n";
  while (large.size() < CodexUsage::tailBytes + 50'000) large += filler;
  const fs::path newest = sessions / "2025/06/02/rollout-large.jsonl";
  test::writeFile(newest, large);
  setModified(newest, 3000);

  const fs::path older = sessions / "2025/06/01/rollout-older.jsonl";
  fs::create_directories(older.parent_path());
  fs::copy_file(data / "codex-rollout.jsonl", older);
  setModified(older, 2000);

  const fs::path oldest = sessions / "2025/05/31/rollout-oldest.jsonl";
  test::writeFile(
      oldest,
      limitsLine(R"({"used_percent":1,"window_minutes":300,"resets_at":1748772000})", "null") +
          "\n");
  setModified(oldest, 1000);

  EXPECT_EQ(CodexUsage::current(sessions), (Windows{primary(83), secondary(14)}));

  // Limits near the end of the large log win over everything older.
  test::writeFile(
      newest, large +
                  limitsLine(R"({"used_percent":97.5,"window_minutes":300,"resets_at":1748772000})",
                             "null") +
                  "\n" + filler);
  setModified(newest, 3000);
  EXPECT_EQ(CodexUsage::current(sessions), (Windows{primary(97.5)}));
}

TEST(CodexUsage, OnlyTheFourNewestLogsAreTried) {
  test::ScopedTempDir home;
  const fs::path sessions = CodexUsage::sessionsDirectory(home.path());
  const fs::path withLimits = sessions / "rollout-0.jsonl";
  fs::create_directories(sessions);
  fs::copy_file(data / "codex-rollout.jsonl", withLimits);
  setModified(withLimits, 1000);
  for (int i = 1; i <= 4; ++i) {
    const fs::path log = sessions / ("rollout-" + std::to_string(i) + ".jsonl");
    fs::copy_file(data / "codex-no-limits.jsonl", log);
    setModified(log, 1000 + i);
  }
  EXPECT_EQ(CodexUsage::current(sessions), std::nullopt);
  fs::remove(sessions / "rollout-4.jsonl");
  EXPECT_EQ(CodexUsage::current(sessions), (Windows{primary(83), secondary(14)}));
}

}  // namespace
}  // namespace tobrisk
