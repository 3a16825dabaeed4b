#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "ManualMainLoop.h"
#include "TestSupport.h"
#include "app/L10n.h"
#include "app/Preferences.h"
#include "monitors/XcodeMonitor.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;

// A DerivedData folder name: the project, "-" and Xcode's 28-character hash.
std::string folderName(const std::string& project) {
  return project + "-abcdefghijklmnopqrstuvwxyz01";
}

struct LoggedRun {
  std::string id = "";
  bool test = false;
  double started = 0;  // seconds since 1970
  double stopped = 0;
  std::string status = "S";
  int errors = 0, warnings = 0, failures = 0;
  std::string scheme = "App";
};

std::string manifest(const std::vector<LoggedRun>& runs) {
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>logs</key><dict>)";
  auto integer = [](const char* key, int value) {
    return std::string("<key>") + key + "</key><integer>" + std::to_string(value) + "</integer>";
  };
  for (const LoggedRun& run : runs) {
    xml += "<key>" + run.id + "</key><dict>";
    xml += std::string("<key>domainType</key><string>") +
           (run.test ? "com.apple.dt.unit.TestLog" : "Xcode3BuildLog") + "</string>";
    xml += std::string("<key>title</key><string>") + (run.test ? "Test " : "Build ") + run.scheme +
           "</string>";
    xml += "<key>schemeIdentifier-schemeName</key><string>" + run.scheme + "</string>";
    xml += "<key>uniqueIdentifier</key><string>" + run.id + "</string>";
    xml += "<key>timeStartedRecording</key><real>" +
           std::to_string(run.started - XcodeLogs::referenceDate) + "</real>";
    xml += "<key>timeStoppedRecording</key><real>" +
           std::to_string(run.stopped - XcodeLogs::referenceDate) + "</real>";
    xml += "<key>primaryObservable</key><dict><key>highLevelStatus</key><string>" + run.status +
           "</string>" + integer("totalNumberOfErrors", run.errors) +
           integer("totalNumberOfWarnings", run.warnings) +
           integer("totalNumberOfTestFailures", run.failures) + "</dict>";
    xml += "</dict>";
  }
  return xml + "</dict></dict></plist>";
}

std::string infoPlist(const std::string& workspace) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>WorkspacePath</key><string>)" +
         workspace + "</string></dict></plist>";
}

class XcodeMonitorTest : public ::testing::Test {
 protected:
  XcodeMonitorTest() {
    prefs_.setLanguage(AppLanguage::en);
    L10n::useSettings(&prefs_);
    monitor_.onChange = [this] { ++changes_; };
  }
  ~XcodeMonitorTest() override { L10n::useSettings(nullptr); }

  fs::path derivedData() const { return home_.path() / "Library/Developer/Xcode/DerivedData"; }

  // Writes the project's manifest of one kind with a modification time later than any before, so
  // each rewrite reads as changed however coarse the file system's clock is.
  void writeManifest(const std::string& project, const std::vector<LoggedRun>& runs,
                     const std::string& kind = "Build") {
    const fs::path file =
        derivedData() / folderName(project) / "Logs" / kind / "LogStoreManifest.plist";
    test::writeFile(file, manifest(runs));
    fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::seconds(++bump_));
  }

  void waitForScan() {
    ASSERT_TRUE(loop_.runUntil([this] { return !monitor_.scanning(); }));
  }

  // File events, their batch, the quiet second, and the scan they lead to.
  void settle() {
    while (loop_.pump(0.05)) {
    }
    loop_.advance(FSWatcher::latency);
    while (loop_.pump(0.05)) {
    }
    loop_.advance(XcodeMonitor::debounceDelay);
    waitForScan();
  }

  void start() {
    monitor_.configure(true);
    waitForScan();
    ASSERT_TRUE(monitor_.isWatching());
    ASSERT_TRUE(monitor_.baselined());
  }

  const SessionRecord* recordOf(const std::string& cwd) const {
    for (const SessionRecord& record : monitor_.records())
      if (record.cwd == cwd) return &record;
    return nullptr;
  }

  test::ScopedTempDir home_;
  test::ScopedEnv homeVariable_{"HOME", home_.path().string()};
  Preferences prefs_{home_.path() / "settings.json"};
  test::ManualMainLoop loop_;
  XcodeMonitor monitor_{loop_};
  int changes_ = 0;
  int bump_ = 0;
};

TEST_F(XcodeMonitorTest, WithoutDerivedDataNothingHappensUntilTheNextConfigure) {
  monitor_.configure(true);
  EXPECT_FALSE(monitor_.isWatching());
  EXPECT_FALSE(monitor_.scanning());
  EXPECT_EQ(loop_.pendingTimers(), 0u);
  EXPECT_EQ(loop_.watchCount(), 0u);

  fs::create_directories(derivedData());
  const double now = loop_.now();
  writeManifest("App", {{.id = "a", .started = now - 10, .stopped = now - 1, .errors = 1}});
  loop_.advance(5);
  EXPECT_FALSE(monitor_.scanning());
  EXPECT_EQ(changes_, 0);

  start();
  EXPECT_TRUE(monitor_.records().empty());
}

TEST_F(XcodeMonitorTest, OnlyNewNotableRunsAfterTheFirstScanBecomeRecords) {
  const double now = loop_.now();
  // A failure seconds old when watching begins is never announced.
  writeManifest("Old", {{.id = "old", .started = now - 20, .stopped = now - 5, .errors = 3}});
  start();
  EXPECT_TRUE(monitor_.records().empty());
  EXPECT_EQ(changes_, 0);

  struct Case {
    std::string project;
    LoggedRun run;
    // Nothing: no record.
    std::optional<std::string> summary;
    SessionState state = SessionState::done;
  };
  const double end = now - 2;
  const std::vector<Case> cases = {
      {"Quick", {.started = end - 3, .stopped = end}, std::nullopt},
      {"Slow", {.started = end - 6, .stopped = end}, "Build succeeded"},
      {"Noisy",
       {.started = end - 6, .stopped = end, .status = "W", .warnings = 4},
       "Build succeeded \u00B7 Warnings: 4"},
      {"Green", {.test = true, .started = end - 10, .stopped = end}, "Tests passed"},
      {"Broken",
       {.started = end - 1, .stopped = end, .status = "E", .errors = 2},
       "Errors: 2",
       SessionState::failed},
      {"Halted",
       {.started = end - 1, .stopped = end, .status = "E"},
       "Build failed",
       SessionState::failed},
      {"Flaky",
       {.test = true, .started = end - 2, .stopped = end, .status = "F", .failures = 3},
       "Tests failed: 3",
       SessionState::failed},
      {"Crashed",
       {.test = true, .started = end - 1, .stopped = end, .status = "F"},
       "Tests failed",
       SessionState::failed},
      {"Mixed",
       {.test = true, .started = end - 1, .stopped = end, .errors = 1, .failures = 2},
       "Tests failed: 2",
       SessionState::failed},
      // Found 120 s after it stopped: stale, however bad.
      {"Stale", {.started = now - 130, .stopped = now - 120, .errors = 5}, std::nullopt},
  };
  for (const Case& c : cases) {
    LoggedRun run = c.run;
    run.id = c.project;
    run.scheme = c.project + "Scheme";
    writeManifest(c.project, {run}, run.test ? "Test" : "Build");
  }
  settle();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.project);
    const SessionRecord* record = recordOf(c.project);
    ASSERT_EQ(record != nullptr, c.summary.has_value());
    if (!record) continue;
    EXPECT_EQ(record->summary, c.summary);
    EXPECT_EQ(record->state, c.state);
    EXPECT_EQ(record->exitCode, c.state == SessionState::failed ? 1 : 0);
    EXPECT_EQ(record->tool, c.run.test ? "xcode test" : "xcode build");
    EXPECT_EQ(record->lastEvent, c.run.test ? "xcode-test" : "xcode-build");
    EXPECT_EQ(record->detail, c.project + "Scheme");
    EXPECT_EQ(record->sessionID, XcodeMonitor::sessionID(c.project));
    EXPECT_EQ(record->openURL, std::nullopt);
  }
  EXPECT_TRUE(std::is_sorted(
      monitor_.records().begin(), monitor_.records().end(),
      [](const SessionRecord& a, const SessionRecord& b) { return a.key() < b.key(); }));
  EXPECT_EQ(changes_, 1);

  // A stale run stays unannounced when its manifest changes again.
  const int before = changes_;
  writeManifest("Stale",
                {{.id = "Stale", .started = now - 130, .stopped = now - 120, .errors = 5}});
  settle();
  EXPECT_EQ(recordOf("Stale"), nullptr);
  EXPECT_EQ(changes_, before);
}

TEST_F(XcodeMonitorTest, WorkspaceNamesTheRecord) {
  const std::string workspace = "/Users/dev/Shop/Shop.xcworkspace";
  fs::create_directories(derivedData());
  start();
  const double now = loop_.now();
  test::writeFile(derivedData() / folderName("Shop") / "info.plist", infoPlist(workspace));
  writeManifest("Shop", {{.id = "b1", .started = now - 8, .stopped = now - 1, .scheme = "Shop"}});
  // A damaged info.plist leaves the project's own name.
  test::writeFile(derivedData() / folderName("Cart") / "info.plist", "<plist><dict><key>");
  writeManifest("Cart", {{.id = "c1", .started = now - 8, .stopped = now - 1, .errors = 1}});
  settle();

  SessionRecord expected(Source::build, "xcode-1d7e8325", workspace, 0);
  expected.state = SessionState::done;
  expected.tool = "xcode build";
  expected.summary = "Build succeeded";
  expected.turnStartedAt = now - 8;
  expected.stateSince = expected.updatedAt = now - 1;
  expected.lastEvent = "xcode-build";
  expected.host.bundleID = "com.apple.dt.Xcode";
  expected.detail = "Shop";
  expected.openURL = "file:///Users/dev/Shop/Shop.xcworkspace";
  expected.exitCode = 0;
  const SessionRecord* shop = recordOf(workspace);
  ASSERT_NE(shop, nullptr);
  EXPECT_EQ(*shop, expected);
  const SessionRecord* cart = recordOf("Cart");
  ASSERT_NE(cart, nullptr);
  EXPECT_EQ(cart->sessionID, "xcode-6d2d59ae");
  EXPECT_EQ(XcodeMonitor::sessionID("Shop"), "xcode-d00aae6b");
  EXPECT_EQ(XcodeMonitor::sessionID(workspace), XcodeMonitor::sessionID(workspace));
  XcodeActivity other;
  other.id = "x";
  EXPECT_EQ(XcodeMonitor::record(other, "Other", workspace).sessionID, "xcode-1d7e8325");
}

TEST_F(XcodeMonitorTest, LaterRunsReplaceEarlierOnesAndOldRecordsLeave) {
  fs::create_directories(derivedData());
  start();
  const double now = loop_.now();
  const LoggedRun failed = {.id = "1", .started = now - 3, .stopped = now - 1, .errors = 2};
  writeManifest("App", {failed});
  settle();
  ASSERT_EQ(monitor_.records().size(), 1u);
  EXPECT_EQ(monitor_.records()[0].summary, "Errors: 2");

  const LoggedRun fixed = {.id = "2", .started = now - 8, .stopped = now - 1};
  writeManifest("App", {failed, fixed});
  settle();
  ASSERT_EQ(monitor_.records().size(), 1u);
  EXPECT_EQ(monitor_.records()[0].summary, "Build succeeded");
  EXPECT_EQ(changes_, 2);

  // Touching the manifest without new runs changes nothing visible.
  writeManifest("App", {failed, fixed});
  settle();
  EXPECT_EQ(changes_, 2);

  // Six hours on, the next scan lets the record go.
  loop_.advance(XcodeMonitor::recordLifetime);
  EXPECT_EQ(monitor_.records().size(), 1u);
  writeManifest("App", {failed, fixed});
  settle();
  EXPECT_TRUE(monitor_.records().empty());
  EXPECT_EQ(changes_, 3);
}

TEST_F(XcodeMonitorTest, SwitchingOffForgetsEverythingAndOnAgainStartsFresh) {
  fs::create_directories(derivedData());
  start();
  const double now = loop_.now();
  writeManifest("App", {{.id = "1", .started = now - 3, .stopped = now - 1, .errors = 1}});
  settle();
  ASSERT_EQ(monitor_.records().size(), 1u);

  monitor_.configure(false);
  EXPECT_TRUE(monitor_.records().empty());
  EXPECT_EQ(changes_, 2);
  EXPECT_FALSE(monitor_.isWatching());
  EXPECT_FALSE(monitor_.baselined());

  // Runs made while off are there when it comes back on, so they are not announced.
  writeManifest("App", {{.id = "2", .started = now - 3, .stopped = now, .errors = 1}});
  loop_.advance(5);
  start();
  EXPECT_TRUE(monitor_.records().empty());

  // A pending scan is dropped when switched off.
  writeManifest("App", {{.id = "3", .started = now - 3, .stopped = now, .errors = 1}});
  while (loop_.pump(0.05)) {
  }
  loop_.advance(FSWatcher::latency);
  monitor_.configure(false);
  loop_.advance(XcodeMonitor::debounceDelay);
  EXPECT_FALSE(monitor_.scanning());
  EXPECT_EQ(loop_.pendingTimers(), 0u);

  // So is a read in flight: its result does not count as the first scan.
  monitor_.configure(true);
  monitor_.configure(false);
  waitForScan();
  EXPECT_FALSE(monitor_.baselined());
  EXPECT_TRUE(monitor_.records().empty());
}

TEST_F(XcodeMonitorTest, ReadListsEveryManifestAndParsesOnlyChangedOnes) {
  const double now = loop_.now();
  writeManifest("Shop", {{.id = "s", .started = now - 9, .stopped = now}});
  test::writeFile(derivedData() / folderName("Shop") / "info.plist",
                  infoPlist("/w/Shop.xcodeproj"));
  writeManifest("Shop", {{.id = "t", .test = true, .started = now - 9, .stopped = now}}, "Test");
  test::writeFile(derivedData() / folderName("Bad") / "Logs/Build/LogStoreManifest.plist",
                  "garbage");
  test::writeFile(derivedData() / "ModuleCache.noindex/Logs/Test/LogStoreManifest.plist",
                  "<plist><array/></plist>");
  test::writeFile(derivedData() / "stray-file", "x");

  const XcodeMonitor::Reading first = XcodeMonitor::read(derivedData(), {});
  ASSERT_EQ(first.found.size(), 1u);
  EXPECT_EQ(first.found[0].project, "Shop");
  EXPECT_EQ(first.found[0].workspace, "/w/Shop.xcodeproj");
  ASSERT_EQ(first.found[0].activities.size(), 2u);
  EXPECT_EQ(first.found[0].activities[0].id, "s");
  EXPECT_EQ(first.found[0].activities[1].id, "t");
  EXPECT_EQ(first.dates.size(), 4u);

  const XcodeMonitor::Reading again = XcodeMonitor::read(derivedData(), first.dates);
  EXPECT_TRUE(again.found.empty());
  EXPECT_EQ(again.dates, first.dates);

  EXPECT_TRUE(XcodeMonitor::read(home_.path() / "missing", {}).dates.empty());
}

}  // namespace
}  // namespace tobrisk
