#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "session/LineSocketClient.h"
#include "TestSupport.h"
#include "TobriskCore/FakeLineServer.h"
#include "foundation/UniqueFd.h"

namespace tobrisk {
namespace {

using Status = LineSocketClient::Result::Status;
using test::FakeLineServer;
using test::ScopedTempDir;
using test::ServerStep;

LineSocketClient::Limits limits(double timeout, std::size_t maxReply = 4096, int maxWaitMs = 0) {
  return {.timeout = timeout, .readBlock = 1024, .maxReply = maxReply, .maxWaitMs = maxWaitMs};
}

TEST(LineSocketClient, ReadsUpToTheFirstLineFeedHoweverTheAnswerIsCut) {
  struct Case {
    const char* name;
    std::vector<ServerStep> steps;
    std::string line;
  };
  const Case cases[] = {
      {"one piece", {{"{\"a\":1}\n"}}, "{\"a\":1}"},
      {"in pieces", {{"{\"a\""}, {":1", 30}, {"}\n", 30}}, "{\"a\":1}"},
      {"two lines at once", {{"first\nsecond\n"}}, "first"},
      {"empty line", {{"\n"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    FakeLineServer server(dir.path() / "s.sock", c.steps);
    const auto result = LineSocketClient::exchange(server.path(), "hello\n", limits(5));
    EXPECT_EQ(result.status, Status::answered);
    EXPECT_EQ(result.line, c.line);
    EXPECT_EQ(server.requests(), std::vector<std::string>{"hello"});
  }
}

TEST(LineSocketClient, EveryFailureHasItsOwnStatus) {
  struct Case {
    const char* name;
    std::vector<ServerStep> steps;
    bool holdOpen;
    LineSocketClient::Limits limits;
    Status status;
  };
  const Case cases[] = {
      {"closes without answering", {}, false, limits(5), Status::closed},
      {"closes inside the line", {{"{\"decision\""}}, false, limits(5), Status::closed},
      {"never answers", {}, true, limits(0.2), Status::timedOut},
      {"5000 bytes without a line feed",
       {{std::string(5000, 'x')}},
       true,
       limits(5),
       Status::overlong},
      {"a line of exactly the limit still counts",
       {{std::string(4095, 'x') + "\n"}},
       true,
       limits(5),
       Status::answered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    FakeLineServer server(dir.path() / "s.sock", c.steps, c.holdOpen);
    EXPECT_EQ(LineSocketClient::exchange(server.path(), "x\n", c.limits).status, c.status);
  }
}

TEST(LineSocketClient, NothingListeningIsNotConnected) {
  ScopedTempDir dir;
  EXPECT_EQ(LineSocketClient::exchange(dir.path() / "missing.sock", "x\n", limits(1)).status,
            Status::notConnected);
  test::writeFile(dir.path() / "plain", "not a socket");
  EXPECT_EQ(LineSocketClient::exchange(dir.path() / "plain", "x\n", limits(1)).status,
            Status::notConnected);
  // A socket file whose listener is gone (the app crashed) refuses.
  ::close(test::listenOn(dir.path() / "stale.sock"));
  EXPECT_EQ(LineSocketClient::exchange(dir.path() / "stale.sock", "x\n", limits(1)).status,
            Status::notConnected);
}

TEST(LineSocketClient, PathsOfMoreThan103BytesAreRefusedBeforeConnecting) {
  ScopedTempDir dir;
  const std::string base = dir.path().string() + "/";
  ASSERT_LT(base.size(), 90u);
  const std::string fits = base + std::string(103 - base.size(), 'p');
  const std::string tooLong = base + std::string(104 - base.size(), 'q');
  ASSERT_EQ(fits.size(), 103u);
  FakeLineServer server(fits, {{"ok\n"}});
  EXPECT_EQ(LineSocketClient::exchange(fits, "x\n", limits(5)).status, Status::answered);
  EXPECT_EQ(LineSocketClient::exchange(tooLong, "x\n", limits(5)).status, Status::badPath);
  EXPECT_EQ(LineSocketClient::exchange("", "x\n", limits(5)).status, Status::badPath);
}

TEST(LineSocketClient, ASlowTrickleCannotStretchTheDeadline) {
  ScopedTempDir dir;
  std::vector<ServerStep> trickle;
  for (int i = 0; i < 100; ++i) trickle.push_back({"x", 40});
  FakeLineServer server(dir.path() / "s.sock", trickle, true);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(LineSocketClient::exchange(server.path(), "x\n", limits(0.3)).status, Status::timedOut);
  // The trickle lasts 4 s; an absolute deadline ends the exchange long before.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(LineSocketClient, OneSilentWaitOfTheCapEndsTheExchange) {
  ScopedTempDir dir;
  FakeLineServer server(dir.path() / "s.sock", {}, true);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(LineSocketClient::exchange(server.path(), "x\n", limits(30, 4096, 100)).status,
            Status::timedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(LineSocketClient, LongLinesAreSentWhole) {
  ScopedTempDir dir;
  FakeLineServer server(dir.path() / "s.sock", {{"ok\n"}});
  const std::string body(65535, 'b');
  EXPECT_EQ(LineSocketClient::exchange(server.path(), body + "\n", limits(5)).status,
            Status::answered);
  EXPECT_EQ(server.requests(), std::vector<std::string>{body});
}

// Linux refuses a non-blocking connect to a full backlog with EAGAIN at once; a blocking one would
// wait forever. The client keeps trying until its deadline, and gets through once there is room.
TEST(LineSocketClient, AFullBacklogIsRetriedUntilTheDeadline) {
  ScopedTempDir dir;
  const auto path = dir.path() / "s.sock";
  UniqueFd listener(test::listenOn(path, 0));
  std::vector<UniqueFd> fillers;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  for (int i = 0; i < 64; ++i) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == -1) {
      ASSERT_EQ(errno, EAGAIN);
      break;
    }
    fillers.push_back(std::move(fd));
  }
  ASSERT_FALSE(fillers.empty());
  EXPECT_EQ(LineSocketClient::exchange(path, "x\n", limits(0.2)).status, Status::notConnected);

  auto pending = std::async(std::launch::async,
                            [&] { return LineSocketClient::exchange(path, "x\n", limits(10)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (std::size_t i = 0; i < fillers.size(); ++i)
    ::close(::accept(listener.get(), nullptr, nullptr));
  UniqueFd client(::accept(listener.get(), nullptr, nullptr));
  ASSERT_TRUE(client.get() >= 0);
  char byte = 0;
  while (::read(client.get(), &byte, 1) == 1 && byte != '\n') {
  }
  ASSERT_EQ(::write(client.get(), "late\n", 5), 5);
  const auto result = pending.get();
  EXPECT_EQ(result.status, Status::answered);
  EXPECT_EQ(result.line, "late");
}

TEST(LineSocketClient, AListenerOfAnotherUserIsNotTheApp) {
  ScopedTempDir dir;
  test::ForeignListener foreign(dir.path() / "s.sock", "{\"decision\":\"allow\"}\n");
  if (!foreign.valid()) GTEST_SKIP() << "needs root to run a listener as another user";
  EXPECT_EQ(LineSocketClient::exchange(dir.path() / "s.sock", "x\n", limits(5)).status,
            Status::wrongPeer);
}

}  // namespace
}  // namespace tobrisk
