#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/QtMainLoop.h"

namespace tobrisk {
namespace {

// Runs Qt's event loop until the condition holds; the limit only keeps a broken test from hanging.
bool spinUntil(const std::function<bool()>& done) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done() && std::chrono::steady_clock::now() < limit)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  return done();
}

TEST(QtMainLoop, PostedWorkRunsLaterInOrderAlsoFromOtherThreads) {
  QtMainLoop loop;
  std::vector<int> ran;
  loop.post([&] { ran.push_back(1); });
  std::thread([&] { loop.post([&] { ran.push_back(2); }); }).join();
  EXPECT_TRUE(ran.empty());
  ASSERT_TRUE(spinUntil([&] { return ran.size() == 2; }));
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

// A worker that outlives the loop (a child still running as the app or a test ends) posts through
// the loop's poster: its work reaches a live loop and is dropped once the loop has gone, also while
// the loop is being destroyed under a thread that keeps posting.
TEST(QtMainLoop, ThePosterReachesALiveLoopAndDropsWorkOnceItHasGone) {
  auto loop = std::make_unique<QtMainLoop>();
  const std::shared_ptr<LoopPoster> poster = loop->poster();
  bool ran = false;
  std::thread([&] { poster->post([&] { ran = true; }); }).join();
  ASSERT_TRUE(spinUntil([&] { return ran; }));

  std::atomic<bool> stop{false};
  std::atomic<int> posts{0};
  int late = 0;
  std::thread worker([&, poster] {
    while (!stop) {
      poster->post([&] { ++late; });
      ++posts;
    }
  });
  while (posts < 100) std::this_thread::yield();
  loop.reset();
  const int atEnd = posts;
  while (posts < atEnd + 100) std::this_thread::yield();
  stop = true;
  worker.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(late, 0);  // nothing posted ran: the loop never turned, and then it was gone
}

TEST(QtMainLoop, OneShotRunsOnceAndCancelledOneNever) {
  QtMainLoop loop;
  int fired = 0, cancelledFired = 0;
  Cancellable once = loop.after(0.01, [&] { ++fired; });
  Cancellable cancelled = loop.after(0.01, [&] { ++cancelledFired; });
  cancelled.cancel();
  {
    Cancellable dropped = loop.after(0.01, [&] { ++cancelledFired; });
  }
  EXPECT_TRUE(once.pending());
  ASSERT_TRUE(spinUntil([&] { return fired == 1; }));
  EXPECT_FALSE(once.pending());
  Cancellable marker = loop.after(0.05, [] {});
  spinUntil([&] { return !marker.pending(); });
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(cancelledFired, 0);
}

TEST(QtMainLoop, RepeatingTimerRunsUntilItCancelsItself) {
  QtMainLoop loop;
  int ticks = 0;
  Cancellable timer;
  timer = loop.every(0.005, 0.001, [&] {
    if (++ticks == 3) timer.cancel();
  });
  ASSERT_TRUE(spinUntil([&] { return !timer.pending(); }));
  Cancellable marker = loop.after(0.05, [] {});
  spinUntil([&] { return !marker.pending(); });
  EXPECT_EQ(ticks, 3);
}

TEST(QtMainLoop, ReadableDescriptorRunsItsWorkUntilCancelled) {
  QtMainLoop loop;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string received;
  Cancellable watch;
  watch = loop.whenReadable(fds[0], [&] {
    char c;
    if (::read(fds[0], &c, 1) == 1) received.push_back(c);
    if (received == "ab") watch.cancel();
  });
  ASSERT_EQ(::write(fds[1], "ab", 2), 2);
  ASSERT_TRUE(spinUntil([&] { return received == "ab"; }));
  ASSERT_EQ(::write(fds[1], "c", 1), 1);
  Cancellable marker = loop.after(0.05, [] {});
  spinUntil([&] { return !marker.pending(); });
  EXPECT_EQ(received, "ab");
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(QtMainLoop, NowIsTheWallClock) {
  QtMainLoop loop;
  double system =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_NEAR(loop.now(), system, 5.0);
}

}  // namespace
}  // namespace tobrisk
