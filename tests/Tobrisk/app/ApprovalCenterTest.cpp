#include "app/ApprovalCenter.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "LineClient.h"
#include "ManualMainLoop.h"
#include "session/SessionStore.h"
#include "TestSupport.h"
#include "session/TobriskPaths.h"
#include "platform/DatagramListener.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using test::LineClient;

ApprovalRequest request(Source source, std::string session, std::optional<std::string> tool,
                        std::optional<std::string> summary) {
  return ApprovalRequest{"REQ-" + session, source,  session,      "/work/app", std::move(tool),
                         std::move(summary), std::nullopt, std::nullopt, std::nullopt};
}

std::vector<Question> questions(std::size_t count, std::size_t options) {
  Question question{"Which database?", "DB", {}, false};
  for (std::size_t i = 0; i < options; ++i)
    question.options.push_back({"Option " + std::to_string(i), ""});
  return std::vector<Question>(count, question);
}

class ApprovalCenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    center_.onChange = [this] { ++changes_; };
    center_.start();
    ASSERT_TRUE(center_.started());
  }

  // A relay that sent its request and waits.
  std::unique_ptr<LineClient> send(const ApprovalRequest& r) {
    auto client = std::make_unique<LineClient>(TobriskPaths::approvalSocket());
    client->send(encodeApprovalRequest(r) + "\n");
    settle();
    return client;
  }

  // Lets the server take in whatever its peers sent.
  void settle() {
    while (loop_.pump(0.02)) {
    }
  }

  static std::optional<ApprovalDecision> answer(LineClient& client) {
    const std::string& text = client.received();
    if (text.empty() || text.back() != '\n') return std::nullopt;
    std::optional<ApprovalResponse> response =
        decodeApprovalResponse(std::string_view(text).substr(0, text.size() - 1));
    if (!response) return std::nullopt;
    return response->decision;
  }

  void writeRecord(const std::string& session, SessionState state, double updatedAt) {
    SessionStore::update(Source::claude, session, TobriskPaths::sessionsDirectory(),
                         [&](std::optional<SessionRecord>& record) {
                           record = SessionRecord(Source::claude, session, "/work/app", updatedAt);
                           record->state = state;
                         });
  }

  static SessionRecord liveRecord(Source source, const std::string& session, SessionState state,
                                  double updatedAt) {
    SessionRecord record(source, session, "/work/app", updatedAt);
    record.state = state;
    return record;
  }

  test::ScopedTempDir dir_;
  test::ScopedEnv support_{"TOBRISK_HOME", (dir_.path() / "support").string()};
  test::ScopedEnv home_{"HOME", dir_.path().string()};
  Preferences prefs_{dir_.path() / "settings.json"};
  test::ManualMainLoop loop_;
  ApprovalCenter center_{loop_, prefs_};
  int changes_ = 0;
};

TEST_F(ApprovalCenterTest, RequestsTheIslandMayNotTakeAreAnsweredAskAtOnce) {
  struct Case {
    const char* name;
    std::function<void(Preferences&)> setting;
    ApprovalRequest request;
  };
  ApprovalRequest emptyQuestions = request(Source::grok, "g", "AskUserQuestion", std::nullopt);
  emptyQuestions.questions = std::vector<Question>{};
  ApprovalRequest tooManyQuestions = request(Source::grok, "g", "AskUserQuestion", std::nullopt);
  tooManyQuestions.questions = questions(5, 2);
  ApprovalRequest optionless = request(Source::grok, "g", "AskUserQuestion", std::nullopt);
  optionless.questions = questions(1, 0);
  const Case cases[] = {
      {"approvals off", [](Preferences& p) { p.setApprovalsInNotch(false); },
       request(Source::claude, "s", "Bash", "ls")},
      {"paused", [](Preferences& p) { p.setPaused(true); },
       request(Source::claude, "s", "Bash", "ls")},
      {"agent off", [](Preferences& p) { p.setCodexEnabled(false); },
       request(Source::codex, "s", "Bash", "ls")},
      {"grok without questions", [](Preferences&) {}, request(Source::grok, "g", "Bash", "ls")},
      {"empty question list", [](Preferences&) {}, emptyQuestions},
      {"five questions", [](Preferences&) {}, tooManyQuestions},
      {"question without options", [](Preferences&) {}, optionless},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Preferences prefs(dir_.path() / (std::string(c.name) + ".json"));
    c.setting(prefs);
    ApprovalCenter center(loop_, prefs);
    center.start();
    std::unique_ptr<LineClient> relay = send(c.request);
    EXPECT_EQ(answer(*relay), ApprovalDecision::ask);
    EXPECT_EQ(relay->received(), "{\"decision\":\"ask\"}\n");
    EXPECT_TRUE(relay->closed());
    EXPECT_TRUE(center.pending().empty());
  }
}

TEST_F(ApprovalCenterTest, GrokQuestionsWaitAndUnusableClaudeQuestionsAreDropped) {
  ApprovalRequest grok = request(Source::grok, "g", "AskUserQuestion", std::nullopt);
  grok.questions = questions(4, 6);
  std::unique_ptr<LineClient> grokRelay = send(grok);
  ApprovalRequest claude = request(Source::claude, "c", "AskUserQuestion", std::nullopt);
  claude.questions = questions(1, 7);
  claude.questionsJSON = "[]";
  std::unique_ptr<LineClient> claudeRelay = send(claude);

  ASSERT_EQ(center_.pending().size(), 2u);
  EXPECT_EQ(center_.pendingApproval("grok-g")->request.questions, grok.questions);
  // Claude asks for permission anyway; the island shows it as a plain request.
  const ApprovalCenter::Pending* plain = center_.pendingApproval("claude-c");
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->request.questions.has_value());
  EXPECT_FALSE(plain->request.questionsJSON.has_value());
  EXPECT_EQ(grokRelay->received(), "");
  EXPECT_EQ(claudeRelay->received(), "");
}

TEST_F(ApprovalCenterTest, SameQuestionTwiceJoinsAndOneDecisionAnswersBoth) {
  std::unique_ptr<LineClient> first = send(request(Source::claude, "s", "Bash", "npm test"));
  loop_.advance(5);
  std::unique_ptr<LineClient> second = send(request(Source::claude, "s", "Bash", "npm test"));
  ASSERT_EQ(center_.pending().size(), 1u);
  const double deadline = center_.pending()[0].deadline;
  EXPECT_EQ(changes_, 1);

  center_.resolve("claude-s", ApprovalResponse{ApprovalDecision::allow, std::nullopt, {}});
  EXPECT_EQ(answer(*first), ApprovalDecision::allow);
  EXPECT_EQ(answer(*second), ApprovalDecision::allow);
  EXPECT_TRUE(center_.pending().empty());
  // The joined request shared the first one's deadline, which now has nothing left to answer.
  EXPECT_EQ(deadline, loop_.now() - 5 + 60);
  EXPECT_EQ(loop_.pendingTimers(), 0u);
}

TEST_F(ApprovalCenterTest, DifferentSummaryReplacesTheWaitingRequest) {
  std::unique_ptr<LineClient> first = send(request(Source::claude, "s", "Bash", "npm test"));
  std::unique_ptr<LineClient> other = send(request(Source::codex, "o", "Bash", "ls"));
  loop_.advance(20);
  std::unique_ptr<LineClient> second = send(request(Source::claude, "s", "Bash", "rm -rf /"));

  EXPECT_EQ(answer(*first), ApprovalDecision::ask);
  EXPECT_EQ(second->received(), "");
  ASSERT_EQ(center_.pending().size(), 2u);
  EXPECT_EQ(center_.pending()[0].request.key(), "codex-o");
  const ApprovalCenter::Pending& fresh = center_.pending()[1];
  EXPECT_EQ(fresh.request.summary, "rm -rf /");
  EXPECT_EQ(fresh.created, loop_.now());
  EXPECT_EQ(fresh.deadline, loop_.now() + 60);
}

TEST_F(ApprovalCenterTest, DeadlineIsTheFallbackClampedToTenToOneHundredTwentySeconds) {
  const std::pair<int, int> cases[] = {{5, 10}, {300, 120}, {-1, 10}, {60, 60}, {37, 37}};
  for (auto [fallback, wait] : cases) {
    SCOPED_TRACE(fallback);
    prefs_.setApprovalFallback(fallback);
    std::unique_ptr<LineClient> relay = send(request(Source::claude, "s", "Bash", "ls"));
    ASSERT_EQ(center_.pending().size(), 1u);
    EXPECT_EQ(center_.pending()[0].deadline - center_.pending()[0].created, wait);
    loop_.advance(wait - 0.5);
    EXPECT_EQ(relay->received(), "");
    loop_.advance(0.5);
    EXPECT_EQ(answer(*relay), ApprovalDecision::ask);
    EXPECT_TRUE(center_.pending().empty());
  }
}

TEST_F(ApprovalCenterTest, RelayThatGoesAwayWithdrawsTheRequestOnlyWhenItWasTheLast) {
  std::unique_ptr<LineClient> first = send(request(Source::claude, "s", "Bash", "ls"));
  std::unique_ptr<LineClient> second = send(request(Source::claude, "s", "Bash", "ls"));
  first->hangUp();
  settle();
  ASSERT_EQ(center_.pending().size(), 1u);
  second->hangUp();
  settle();
  EXPECT_TRUE(center_.pending().empty());
  EXPECT_EQ(loop_.pendingTimers(), 0u);
  EXPECT_EQ(changes_, 2);
}

TEST_F(ApprovalCenterTest, BadLinesAreClosedWithoutAnswer) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"65,537 bytes without a line feed", std::string(65537, 'x')},
      {"not JSON", "hello\n"},
      {"not a request", "{\"id\":\"x\"}\n"},
      {"a request past the line limit", encodeApprovalRequest(request(
                                            Source::claude, "s", "Bash",
                                            std::string(ApprovalWire::maxLine, 'a'))) +
                                            "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineClient relay(TobriskPaths::approvalSocket());
    relay.send(c.bytes);
    settle();
    EXPECT_TRUE(relay.closed());
    EXPECT_EQ(relay.received(), "");
    EXPECT_TRUE(center_.pending().empty());
  }
}

TEST_F(ApprovalCenterTest, RequestSplitOverManyWritesWithBytesAfterItsLineIsTaken) {
  LineClient relay(TobriskPaths::approvalSocket());
  const std::string line = encodeApprovalRequest(request(Source::claude, "s", "Bash", "ls"));
  relay.send(line.substr(0, 10));
  settle();
  relay.send(line.substr(10) + "\ntrailing bytes");
  settle();
  ASSERT_EQ(center_.pending().size(), 1u);
  relay.send("more bytes are ignored\n");
  settle();
  EXPECT_EQ(center_.pending().size(), 1u);
}

TEST_F(ApprovalCenterTest, DecisionTurnsTheAwaitingRecordWorkingAndAnnouncesIt) {
  std::optional<DatagramListener> notify = DatagramListener::bind(TobriskPaths::notifySocket());
  ASSERT_TRUE(notify);
  const fs::path file =
      SessionStore::fileURL(Source::claude, "s", TobriskPaths::sessionsDirectory());
  writeRecord("s", SessionState::awaiting, loop_.now() - 30);

  std::unique_ptr<LineClient> asked = send(request(Source::claude, "s", "Bash", "ls"));
  loop_.advance(2);
  center_.resolve("claude-s", ApprovalResponse{ApprovalDecision::ask, std::nullopt, {}});
  EXPECT_EQ(SessionStore::load(file).record->state, SessionState::awaiting);
  EXPECT_EQ(notify->drain(), 0);

  std::unique_ptr<LineClient> allowed = send(request(Source::claude, "s", "Bash", "ls"));
  loop_.advance(3);
  center_.resolve("claude-s", ApprovalResponse{ApprovalDecision::allow, std::nullopt, {}});
  SessionRecord record = *SessionStore::load(file).record;
  EXPECT_EQ(record.state, SessionState::working);
  EXPECT_EQ(record.stateSince, loop_.now());
  EXPECT_EQ(record.updatedAt, loop_.now());
  EXPECT_EQ(notify->drain(), 1);

  // A record in another state is left as it is; the change is announced all the same.
  writeRecord("s", SessionState::done, loop_.now() - 30);
  std::unique_ptr<LineClient> denied = send(request(Source::claude, "s", "Bash", "ls"));
  center_.resolve("claude-s", ApprovalResponse{ApprovalDecision::deny, "no", {}});
  EXPECT_EQ(SessionStore::load(file).record->state, SessionState::done);
  EXPECT_EQ(denied->received(), "{\"decision\":\"deny\",\"message\":\"no\"}\n");
  EXPECT_EQ(notify->drain(), 1);
}

TEST_F(ApprovalCenterTest, ReconcileWithdrawsRequestsTheSessionHasOvertaken) {
  struct Case {
    const char* name;
    std::optional<SessionState> state;  // nothing: no live record
    double writtenAfter;                // seconds after the request, for the record
    double checkedAfter;                // seconds after the request, for the call
    bool withdrawn;
  };
  const Case cases[] = {
      {"still working 50 ms later", SessionState::working, 0.05, 1, false},
      {"working 200 ms later", SessionState::working, 0.2, 1, true},
      {"still awaiting", SessionState::awaiting, 10, 11, false},
      {"ended and gone, 2.9 s", std::nullopt, 0, 2.9, false},
      {"ended and gone, 3.1 s", std::nullopt, 0, 3.1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double created = loop_.now();
    std::unique_ptr<LineClient> relay = send(request(Source::claude, "s", "Bash", "ls"));
    std::unique_ptr<LineClient> bystander = send(request(Source::codex, "b", "Bash", "ls"));
    std::vector<SessionRecord> records = {
        liveRecord(Source::codex, "b", SessionState::awaiting, created)};
    if (c.state)
      records.push_back(liveRecord(Source::claude, "s", *c.state, created + c.writtenAfter));
    loop_.advance(c.checkedAfter);
    center_.reconcile(records);
    EXPECT_EQ(center_.pendingApproval("claude-s") == nullptr, c.withdrawn);
    EXPECT_EQ(answer(*relay), c.withdrawn ? std::optional(ApprovalDecision::ask) : std::nullopt);
    EXPECT_NE(center_.pendingApproval("codex-b"), nullptr);
    center_.resolve("claude-s", {});
    center_.resolve("codex-b", {});
  }
}

TEST_F(ApprovalCenterTest, ResolvingAKeyWithNothingWaitingOnlyReportsTheChange) {
  center_.resolve("claude-nobody", ApprovalResponse{ApprovalDecision::allow, std::nullopt, {}});
  EXPECT_EQ(changes_, 1);
  EXPECT_FALSE(fs::exists(TobriskPaths::sessionsDirectory()));
}

TEST_F(ApprovalCenterTest, SocketFileOfAnEarlierRunIsReplacedAndNotRemovedAtTheEnd) {
  const fs::path socket = TobriskPaths::approvalSocket();
  {
    ApprovalCenter later(loop_, prefs_);
    test::writeFile(socket, "left over");
    later.start();
    EXPECT_TRUE(later.started());
    EXPECT_TRUE(fs::is_socket(socket));
    EXPECT_EQ(test::fileMode(socket), 0600u);
  }
  EXPECT_TRUE(fs::is_socket(socket));
}

TEST_F(ApprovalCenterTest, PeerOfAnotherUserIsClosedUnanswered) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  fs::permissions(TobriskPaths::approvalSocket(), fs::perms::all);
  fs::permissions(dir_.path(), fs::perms::all);
  fs::permissions(dir_.path() / "support", fs::perms::all);
  const std::string line = encodeApprovalRequest(request(Source::claude, "s", "Bash", "ls")) + "\n";
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = TobriskPaths::approvalSocket().string();
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // Plain system calls only: this copy of a threaded process must not allocate.
    ::close(pipeFds[0]);
    char verdict = 'x';
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      verdict = 'n';
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        // The server may close before the line is out; either way nothing may come back.
        (void)::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        pollfd ready{fd, POLLIN, 0};
        char byte = 0;
        verdict = ::poll(&ready, 1, 5000) == 1 && ::recv(fd, &byte, 1, 0) <= 0 ? 'c' : 'a';
      }
    }
    [[maybe_unused]] ssize_t ignored = ::write(pipeFds[1], &verdict, 1);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  char verdict = 0;
  while (verdict == 0) {
    loop_.pump(0.02);
    pollfd ready{pipeFds[0], POLLIN, 0};
    if (::poll(&ready, 1, 0) == 1) {
      ASSERT_EQ(::read(pipeFds[0], &verdict, 1), 1);
    }
  }
  ::close(pipeFds[0]);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(verdict, 'c');
  EXPECT_TRUE(center_.pending().empty());
}

}  // namespace
}  // namespace tobrisk
