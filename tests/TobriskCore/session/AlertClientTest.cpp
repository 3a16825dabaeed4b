#include <gtest/gtest.h>

#include "session/AlertClient.h"
#include "TestSupport.h"
#include "TobriskCore/FakeLineServer.h"

namespace tobrisk {
namespace {

using test::FakeLineServer;
using test::ScopedTempDir;
using test::ServerStep;

AlertRequest sampleAlert() { return {"Build done", "all green", AlertLevel::info, {}, {}, 0}; }

TEST(AlertClient, OutcomesCarryTheToolsTextAndExitStatus) {
  struct Case {
    AlertOutcome outcome;
    int exitCode;
    std::string message;
  };
  const Case cases[] = {
      {AlertOutcome::shown(), 0, ""},
      {AlertOutcome::notRunning(), 1, "Tobrisk is not running"},
      {AlertOutcome::disabled(), 2, "External alerts are switched off in Tobrisk's settings"},
      {AlertOutcome::rejected("title is required"), 3, "refused: title is required"},
      {AlertOutcome::failed("Tobrisk did not answer"), 4, "Tobrisk did not answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.outcome.exitCode(), c.exitCode);
    EXPECT_EQ(c.outcome.message(), c.message);
  }
}

TEST(AlertClient, RepliesReadBackAsOutcomes) {
  struct Case {
    const char* line;
    AlertOutcome outcome;
  };
  const Case cases[] = {
      {R"({"status":"ok"})", AlertOutcome::shown()},
      {R"({"status":"disabled"})", AlertOutcome::disabled()},
      {R"({"status":"rejected","message":"too long"})", AlertOutcome::rejected("too long")},
      {R"({"status":"rejected"})", AlertOutcome::rejected("")},
      {R"({"status":"failed","message":"disk"})", AlertOutcome::failed("disk")},
      {R"({"status":"notRunning"})", AlertOutcome::failed("unexpected reply")},
      {R"({"status":"OK"})", AlertOutcome::failed("unexpected reply")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::optional<AlertReply> reply = decodeAlertReply(c.line);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->outcome(), c.outcome);
  }
  EXPECT_EQ(decodeAlertReply(R"({"message":"x"})"), std::nullopt);
  EXPECT_EQ(decodeAlertReply(R"({"status":1})"), std::nullopt);
  EXPECT_EQ(decodeAlertReply("ok"), std::nullopt);
  // What the app's server sends for each of its outcomes.
  EXPECT_EQ(encodeAlertReply(AlertReply(AlertOutcome::shown())), R"({"status":"ok"})");
  EXPECT_EQ(AlertReply(AlertOutcome::rejected("r")), (AlertReply{"rejected", "r"}));
  EXPECT_EQ(AlertReply(AlertOutcome::failed("f")), (AlertReply{"failed", "f"}));
  EXPECT_EQ(AlertReply(AlertOutcome::notRunning()), (AlertReply{"notRunning", std::nullopt}));
  EXPECT_EQ(AlertReply(AlertOutcome::disabled()), (AlertReply{"disabled", std::nullopt}));
}

TEST(AlertClient, EveryWayAnExchangeEnds) {
  struct Case {
    const char* name;
    std::vector<ServerStep> steps;
    bool holdOpen;
    AlertOutcome outcome;
  };
  const Case cases[] = {
      {"shown",
       {{R"({"status":"ok"})"
         "\n"}},
       false,
       AlertOutcome::shown()},
      {"in pieces",
       {{R"({"status":)"}, {R"("disabled"})", 20}, {"\n", 20}},
       false,
       AlertOutcome::disabled()},
      {"two lines at once",
       {{R"({"status":"ok"})"
         "\n"
         R"({"status":"disabled"})"
         "\n"}},
       false,
       AlertOutcome::shown()},
      {"rejected",
       {{R"({"status":"rejected","message":"bad level"})"
         "\n"}},
       false,
       AlertOutcome::rejected("bad level")},
      {"not JSON", {{"hello\n"}}, false, AlertOutcome::failed("unexpected answer")},
      {"no status",
       {{R"({"message":"x"})"
         "\n"}},
       false,
       AlertOutcome::failed("unexpected answer")},
      {"5,000 bytes before the line feed",
       {{std::string(5000, 'x') + "\n"}},
       true,
       AlertOutcome::failed("unexpected answer")},
      {"closes without answering", {}, false, AlertOutcome::notRunning()},
      {"never answers", {}, true, AlertOutcome::failed("Tobrisk did not answer")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    FakeLineServer server(dir.path() / "alert.sock", c.steps, c.holdOpen);
    EXPECT_EQ(AlertClient::send(sampleAlert(), server.path(), 0.5), c.outcome);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(decodeAlertRequest(server.requests()[0]), sampleAlert());
  }
}

TEST(AlertClient, NoAppIsNotRunning) {
  ScopedTempDir dir;
  EXPECT_EQ(AlertClient::send(sampleAlert(), dir.path() / "alert.sock", 3),
            AlertOutcome::notRunning());
  const std::string tooLong = dir.path().string() + "/" + std::string(200, 'a');
  EXPECT_EQ(AlertClient::send(sampleAlert(), tooLong, 3),
            AlertOutcome::failed("socket path too long"));
  test::ForeignListener foreign(dir.path() / "planted.sock", R"({"status":"ok"})"
                                                             "\n");
  if (foreign.valid()) {
    EXPECT_EQ(AlertClient::send(sampleAlert(), dir.path() / "planted.sock", 3),
              AlertOutcome::notRunning());
  }
}

TEST(AlertClient, RequestsOfTheLineLimitAreRefused) {
  ScopedTempDir dir;
  FakeLineServer server(dir.path() / "alert.sock", {{R"({"status":"ok"})"
                                                     "\n"}});
  AlertRequest alert = sampleAlert();
  alert.body += std::string(8191 - encodeAlertRequest(alert).size(), 'b');
  ASSERT_EQ(encodeAlertRequest(alert).size(), 8191u);
  EXPECT_EQ(AlertClient::send(alert, server.path(), 3), AlertOutcome::shown());
  alert.body += 'b';
  EXPECT_EQ(AlertClient::send(alert, server.path(), 3), AlertOutcome::rejected("too large"));
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace tobrisk
