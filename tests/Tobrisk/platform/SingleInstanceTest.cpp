#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <thread>

#include "foundation/Error.h"
#include "ManualMainLoop.h"
#include "TestSupport.h"
#include "platform/SingleInstance.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;

TEST(SingleInstance, OnlyOneHolderOfTheLock) {
  test::ScopedTempDir support;
  std::optional<SingleInstance> first = SingleInstance::acquire(support.path());
  ASSERT_TRUE(first);
  EXPECT_EQ(test::fileMode(support.path() / "app.lock"), 0600u);
  EXPECT_FALSE(SingleInstance::acquire(support.path()));
  first.reset();
  EXPECT_TRUE(SingleInstance::acquire(support.path()));
}

TEST(SingleInstance, LockFolderThatCannotHoldTheLockThrows) {
  test::ScopedTempDir dir;
  EXPECT_THROW(SingleInstance::acquire(dir.path() / "missing"), Error);
}

TEST(SingleInstance, ChannelPathMovesToTmpWhenTooLong) {
  EXPECT_EQ(SingleInstance::channelPath("/s"), "/s/app.sock");
  std::string deep = "/" + std::string(100, 'x');
  EXPECT_EQ(SingleInstance::channelPath(deep),
            "/tmp/tobrisk-" + std::to_string(::getuid()) + "-app.sock");
}

TEST(SingleInstance, LaterStartHandsItsRequestToTheRunningApp) {
  test::ScopedTempDir support;
  test::ManualMainLoop loop;
  std::optional<SingleInstance> running = SingleInstance::acquire(support.path());
  ASSERT_TRUE(running);
  std::vector<std::string> received;
  ASSERT_TRUE(running->listen(loop, [&](std::string message) { received.push_back(message); }));
  EXPECT_EQ(test::fileMode(SingleInstance::channelPath(support.path())), 0600u);

  bool delivered = false;
  std::thread later(
      [&] { delivered = SingleInstance::hand(support.path(), "url tobrisk://x\ny"); });
  ASSERT_TRUE(loop.runUntil([&] { return received.size() == 1; }));
  later.join();
  EXPECT_TRUE(delivered);
  // A line break inside the request cannot split it into two.
  EXPECT_EQ(received[0], "url tobrisk://x y");
  running.reset();
  EXPECT_FALSE(fs::exists(SingleInstance::channelPath(support.path())));
}

TEST(SingleInstance, OverlongMessageIsDroppedUnanswered) {
  test::ScopedTempDir support;
  test::ManualMainLoop loop;
  std::optional<SingleInstance> running = SingleInstance::acquire(support.path());
  ASSERT_TRUE(running);
  int received = 0;
  ASSERT_TRUE(running->listen(loop, [&](std::string) { ++received; }));

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = SingleInstance::channelPath(support.path()).string();
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::string junk(SingleInstance::maxMessage + 10, 'x');
  std::thread writer(
      [&] { [[maybe_unused]] auto n = ::send(fd, junk.data(), junk.size(), MSG_NOSIGNAL); });
  char reply = 0;
  bool closed = false;
  loop.runUntil([&] {
    closed = ::recv(fd, &reply, 1, MSG_DONTWAIT) == 0;
    return closed;
  });
  writer.join();
  ::close(fd);
  EXPECT_TRUE(closed);
  EXPECT_EQ(received, 0);
}

}  // namespace
}  // namespace tobrisk
