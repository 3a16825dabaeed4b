#include "app/AlertCenter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "session/AlertValidator.h"
#include "FakeWorkspace.h"
#include "LineClient.h"
#include "ManualMainLoop.h"
#include "TestSupport.h"
#include "session/TobriskPaths.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using test::LineClient;

using test::FakeWorkspace;

AlertRequest alert(std::string title, AlertLevel level = AlertLevel::info,
                   std::optional<std::string> id = std::nullopt, std::int64_t ttl = 0) {
  AlertRequest request;
  request.title = std::move(title);
  request.body = "body";
  request.level = level;
  request.id = std::move(id);
  request.ttl = ttl;
  return request;
}

class AlertCenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    center_.onChange = [this] { ++changes_; };
    center_.showNotice = [this](std::string notice) { notices_.push_back(std::move(notice)); };
    center_.start();
    ASSERT_TRUE(center_.isListening());
  }

  std::vector<std::string> titles() const {
    std::vector<std::string> result;
    for (const SessionRecord& record : center_.records()) result.push_back(*record.title);
    return result;
  }

  // One exchange on the socket: what the server answered, once it closed.
  std::string exchange(std::string_view bytes) {
    LineClient client(TobriskPaths::alertSocket());
    client.send(bytes);
    while (!client.closed() && loop_.pump(0.5)) {
    }
    EXPECT_TRUE(client.closed());
    return client.received();
  }

  test::ScopedTempDir dir_;
  test::ScopedEnv support_{"TOBRISK_HOME", (dir_.path() / "support").string()};
  test::ScopedEnv home_{"HOME", dir_.path().string()};
  test::ManualMainLoop loop_;
  FakeWorkspace workspace_;
  AlertCenter center_{loop_, workspace_};
  int changes_ = 0;
  std::vector<std::string> notices_;
};

TEST_F(AlertCenterTest, ThirtyAlertsInTenSecondsAreShownThreeAtATimeAndTheNextIsRefused) {
  for (int i = 0; i < 30; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(center_.post(alert("a" + std::to_string(i)), loop_.now()), AlertOutcome::shown());
    loop_.advance(0.125);
  }
  EXPECT_EQ(titles(), (std::vector<std::string>{"a27", "a28", "a29"}));
  EXPECT_EQ(center_.post(alert("late"), loop_.now()),
            AlertOutcome::rejected("too many alerts at once"));
  EXPECT_EQ(titles(), (std::vector<std::string>{"a27", "a28", "a29"}));
  // Ten seconds after the first, its slot is free again (the refused one was not counted).
  loop_.advance(10 - 30 * 0.125);
  EXPECT_EQ(center_.post(alert("again"), loop_.now()), AlertOutcome::shown());
  EXPECT_EQ(center_.post(alert("full"), loop_.now()),
            AlertOutcome::rejected("too many alerts at once"));
}

TEST_F(AlertCenterTest, FourthAlertPushesOutTheOldestOfTheLowestLevel) {
  struct Case {
    const char* name;
    std::vector<AlertLevel> shown;
    std::vector<std::string> left;
  };
  using L = AlertLevel;
  const Case cases[] = {
      {"four info", {L::info, L::info, L::info}, {"1", "2", "new"}},
      {"fail and two info", {L::fail, L::info, L::info}, {"0", "2", "new"}},
      {"action before fail", {L::fail, L::action, L::fail}, {"0", "2", "new"}},
      {"three fail", {L::fail, L::fail, L::fail}, {"1", "2", "new"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    center_.clear();
    for (std::size_t i = 0; i < c.shown.size(); ++i) {
      center_.post(alert(std::to_string(i), c.shown[i], "id" + std::to_string(i), 1000),
                   loop_.now());
      loop_.advance(1);
    }
    center_.post(alert("new", AlertLevel::fail, std::nullopt, 1000), loop_.now());
    EXPECT_EQ(titles(), c.left);
    loop_.advance(10);
  }
}

TEST_F(AlertCenterTest, SameIdReplacesTheAlertAndRestartsItsTime) {
  center_.post(alert("one", AlertLevel::info, "build"), loop_.now());
  center_.post(alert("two", AlertLevel::info, "other"), loop_.now());
  center_.post(alert("three", AlertLevel::info, "third"), loop_.now());
  loop_.advance(3);
  center_.post(alert("one again", AlertLevel::info, "build"), loop_.now());
  EXPECT_EQ(center_.entries().size(), 3u);
  loop_.advance(2);
  // The two others ran out; the replaced one has two seconds left.
  EXPECT_EQ(titles(), (std::vector<std::string>{"one again"}));
  EXPECT_EQ(center_.records()[0].sessionID, "alert-build");
  loop_.advance(2);
  EXPECT_TRUE(center_.records().empty());
}

TEST_F(AlertCenterTest, AlertsExpireAfterTheirTimeToLive) {
  struct Case {
    const char* name;
    AlertLevel level;
    std::int64_t ttl;
    std::optional<double> lifetime;
  };
  const Case cases[] = {
      {"info default", AlertLevel::info, 0, 4},
      {"action default", AlertLevel::action, 0, 30},
      {"fail stays", AlertLevel::fail, 0, std::nullopt},
      {"fail with ttl", AlertLevel::fail, 10, 10},
      {"info with ttl", AlertLevel::info, 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    center_.clear();
    center_.post(alert(c.name, c.level, std::nullopt, c.ttl), loop_.now());
    const double lifetime = c.lifetime.value_or(5000);
    loop_.advance(lifetime - 0.5);
    EXPECT_EQ(center_.records().size(), 1u);
    // The expiry timer runs every second.
    loop_.advance(1.0);
    EXPECT_EQ(center_.records().empty(), c.lifetime.has_value());
  }
  EXPECT_EQ(loop_.lastTolerance(), 0.2);
}

TEST_F(AlertCenterTest, RecordsCarryTheAlertForTheIsland) {
  AlertRequest quiet = alert("Deploy", AlertLevel::action, "d");
  quiet.body = "";
  center_.post(quiet, loop_.now());
  loop_.advance(1);
  center_.post(alert("Tests", AlertLevel::fail, "t"), loop_.now());
  ASSERT_EQ(center_.records().size(), 2u);
  SessionRecord expected(Source::git, "alert-d", "", loop_.now() - 1);
  expected.state = SessionState::done;
  expected.tool = "Alert";
  expected.title = "Deploy";
  expected.lastEvent = "action";
  EXPECT_EQ(center_.records()[0], expected);
  EXPECT_EQ(center_.records()[1].summary, "body");
  EXPECT_EQ(center_.records()[1].lastEvent, "fail");
}

TEST_F(AlertCenterTest, AlertWithoutIdGetsAFreshLowerCaseKey) {
  center_.post(alert("a"), loop_.now());
  center_.post(alert("b"), loop_.now());
  ASSERT_EQ(center_.entries().size(), 2u);
  for (const auto& [key, entry] : center_.entries()) {
    EXPECT_TRUE(key.starts_with("alert-"));
    EXPECT_EQ(key.size(), 6u + 36u);
    EXPECT_TRUE(std::none_of(key.begin(), key.end(), [](char c) { return c >= 'A' && c <= 'Z'; }));
  }
}

TEST_F(AlertCenterTest, SocketAnswersEachLineWithItsOutcome) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string reply;
  };
  const std::string valid = encodeAlertRequest(alert("Built")) + "\n";
  const Case cases[] = {
      {"valid", valid, "{\"status\":\"ok\"}\n"},
      {"trailing bytes after the line", valid + "more", "{\"status\":\"ok\"}\n"},
      {"not JSON", "hello\n", "{\"status\":\"rejected\",\"message\":\"not an alert\"}\n"},
      {"8,193 bytes without a line feed", std::string(8193, 'x'),
       "{\"status\":\"rejected\",\"message\":\"too large\"}\n"},
      {"empty title",
       R"({"title":"","body":"","level":"info","ttl":0})"
       "\n",
       "{\"status\":\"rejected\",\"message\":\"" +
           std::string([] {
             try {
               AlertValidator::make(AlertFields{.title = ""}, "/");
             } catch (const AlertRejection& rejection) {
               return rejection.description();
             }
             return std::string("valid?");
           }()) +
           "\"}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exchange(c.bytes), c.reply);
  }
  EXPECT_EQ(center_.records().size(), 2u);
}

TEST_F(AlertCenterTest, SwitchedOffAnswersDisabledWithoutReadingTheLine) {
  center_.isEnabled = [] { return false; };
  EXPECT_EQ(exchange("not even JSON\n"), "{\"status\":\"disabled\"}\n");
  EXPECT_TRUE(center_.records().empty());
}

TEST_F(AlertCenterTest, SilentOrHalfwayClientIsClosedUnansweredAfterThreeSeconds) {
  LineClient silent(TobriskPaths::alertSocket());
  LineClient halfway(TobriskPaths::alertSocket());
  halfway.send("{\"title\":");
  // Exactly the limit without a line feed is not yet too large: only a further byte makes it so.
  LineClient atLimit(TobriskPaths::alertSocket());
  atLimit.send(std::string(AlertWire::maxLine, 'x'));
  while (loop_.pump(0.02)) {
  }
  loop_.advance(2.5);
  EXPECT_FALSE(silent.closed());
  EXPECT_FALSE(halfway.closed());
  EXPECT_FALSE(atLimit.closed());
  loop_.advance(0.5);
  EXPECT_TRUE(silent.closed());
  EXPECT_TRUE(halfway.closed());
  EXPECT_EQ(halfway.received(), "");
  EXPECT_TRUE(atLimit.closed());
  EXPECT_EQ(atLimit.received(), "");

  LineClient leaving(TobriskPaths::alertSocket());
  leaving.send("{\"ti");
  leaving.hangUp();
  while (loop_.pump(0.02)) {
  }
  // Closed at end of file; its time limit went with it.
  EXPECT_EQ(loop_.pendingTimers(), 1u);
}

TEST_F(AlertCenterTest, PerformingOpensAFolderRevealsAFileAndReportsAMissingPath) {
  fs::create_directories(dir_.path() / "folder");
  test::writeFile(dir_.path() / "file.txt", "x");
  struct Case {
    std::string path;
    std::vector<fs::path> opened, revealed;
    std::vector<std::string> notices;
  };
  const Case cases[] = {
      {(dir_.path() / "folder").string(), {dir_.path() / "folder"}, {}, {}},
      {(dir_.path() / "file.txt").string(), {}, {dir_.path() / "file.txt"}, {}},
      {(dir_.path() / "gone").string(), {}, {}, {"That path is not there any more"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    workspace_ = FakeWorkspace();
    notices_.clear();
    AlertRequest request = alert("Open", AlertLevel::action, "open");
    request.open = c.path;
    center_.post(request, loop_.now());
    center_.perform("alert-open");
    EXPECT_EQ(workspace_.opened, c.opened);
    EXPECT_EQ(workspace_.revealed, c.revealed);
    EXPECT_EQ(notices_, c.notices);
    EXPECT_TRUE(center_.entries().empty());
  }
}

TEST_F(AlertCenterTest, DismissingAnUnknownAlertChangesNothing) {
  center_.post(alert("a", AlertLevel::fail, "a"), loop_.now());
  const int changes = changes_;
  center_.dismiss("alert-b");
  center_.perform("alert-b");
  EXPECT_EQ(changes_, changes);
  center_.dismiss("alert-a");
  EXPECT_EQ(changes_, changes + 1);
  center_.clear();
  EXPECT_EQ(changes_, changes + 1);
}

TEST_F(AlertCenterTest, StopRemovesTheSocketFile) {
  const fs::path socket = TobriskPaths::alertSocket();
  EXPECT_TRUE(fs::is_socket(socket));
  EXPECT_EQ(test::fileMode(socket), 0600u);
  center_.stop();
  EXPECT_FALSE(fs::exists(socket));
  EXPECT_FALSE(center_.isListening());
}

TEST_F(AlertCenterTest, LinkAlertsExpireEvenWithoutASocket) {
  test::ScopedEnv unusable("TOBRISK_HOME", (dir_.path() / "file.txt").string());
  test::writeFile(dir_.path() / "file.txt", "x");
  AlertCenter center(loop_, workspace_);
  center.start();
  EXPECT_FALSE(center.isListening());
  center.post(alert("from a link"), loop_.now());
  loop_.advance(5);
  EXPECT_TRUE(center.records().empty());
}

}  // namespace
}  // namespace tobrisk
