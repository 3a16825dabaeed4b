#pragma once

// The app's main loop for tests: a clock that moves only when told, timers that fire in due order
// as it moves, and descriptor watches polled on demand. Work posted from other threads wakes
// pump().

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/MainLoop.h"

namespace tobrisk::test {

class ManualMainLoop final : public MainLoop {
 public:
  explicit ManualMainLoop(double start = 1'700'000'000.0)
      : now_(start), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~ManualMainLoop() override {
    detachPoster();
    if (wake_ >= 0) ::close(wake_);
  }

  double now() const override { return now_; }

  void post(std::function<void()> work) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      posted_.push_back(std::move(work));
    }
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wake_, &one, sizeof one);
  }

  Cancellable after(double seconds, std::function<void()> work) override {
    return addTimer(std::max(seconds, 0.0), 0, std::move(work));
  }

  Cancellable every(double seconds, double tolerance, std::function<void()> work) override {
    lastTolerance_ = tolerance;
    return addTimer(seconds, seconds, std::move(work));
  }

  Cancellable whenReadable(int fd, std::function<void()> work) override {
    auto state = std::make_shared<Cancellable::State>();
    watches_.push_back({fd, state, std::move(work)});
    return Cancellable(state);
  }

  // Runs posted work, and what that work posts, until none is left. Returns how many ran.
  int runPosted() {
    int count = 0;
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (posted_.empty()) break;
        work = std::move(posted_.front());
        posted_.pop_front();
      }
      work();
      ++count;
    }
    return count;
  }

  // Moves the clock forward by `seconds`, running every timer at its due time in due order (the
  // clock reads that time while it runs), and the posted work after each.
  void advance(double seconds) {
    const double target = now_ + seconds;
    runPosted();
    for (;;) {
      Timer* next = nullptr;
      for (Timer& timer : timers_) {
        if (!timer.state->live || timer.due > target) continue;
        if (next == nullptr || timer.due < next->due ||
            (timer.due == next->due && timer.order < next->order))
          next = &timer;
      }
      if (next == nullptr) break;
      now_ = std::max(now_, next->due);
      std::shared_ptr<Cancellable::State> state = next->state;
      std::function<void()> work = next->work;
      if (next->interval > 0) {
        next->due += next->interval;
      } else {
        state->live = false;
      }
      work();
      runPosted();
      prune();
    }
    now_ = target;
    runPosted();
  }

  // Waits up to `seconds` of real time for a watched descriptor to be readable or for work posted
  // from another thread, then runs what is ready. True when anything ran.
  bool pump(double seconds = 0) {
    prune();
    std::vector<pollfd> fds{{wake_, POLLIN, 0}};
    std::vector<std::shared_ptr<Cancellable::State>> states;
    std::vector<std::function<void()>> works;
    for (const Watch& watch : watches_) {
      fds.push_back({watch.fd, POLLIN, 0});
      states.push_back(watch.state);
      works.push_back(watch.work);
    }
    bool ran = runPosted() > 0;
    int ready = ::poll(fds.data(), fds.size(), ran ? 0 : static_cast<int>(seconds * 1000));
    if (ready <= 0) return ran;
    if (fds[0].revents != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] ssize_t ignored = ::read(wake_, &count, sizeof count);
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents == 0 || !states[i - 1]->live) continue;
      works[i - 1]();
      ran = true;
    }
    return runPosted() > 0 || ran;
  }

  // Pumps until `done` holds or `limitSeconds` of real time have passed; returns `done()`.
  bool runUntil(const std::function<bool()>& done, double limitSeconds = 20) {
    auto limit = std::chrono::steady_clock::now() +
                 std::chrono::milliseconds(static_cast<long>(limitSeconds * 1000));
    while (!done()) {
      if (std::chrono::steady_clock::now() >= limit) return done();
      pump(0.05);
    }
    return true;
  }

  // One-shots and repeating timers that can still run.
  std::size_t pendingTimers() {
    prune();
    return timers_.size();
  }
  // Descriptor watches still registered.
  std::size_t watchCount() {
    prune();
    return watches_.size();
  }
  double lastTolerance() const { return lastTolerance_; }

 private:
  struct Timer {
    double due;
    double interval;
    std::uint64_t order;
    std::shared_ptr<Cancellable::State> state;
    std::function<void()> work;
  };
  struct Watch {
    int fd;
    std::shared_ptr<Cancellable::State> state;
    std::function<void()> work;
  };

  Cancellable addTimer(double delay, double interval, std::function<void()> work) {
    auto state = std::make_shared<Cancellable::State>();
    timers_.push_back({now_ + delay, interval, nextOrder_++, state, std::move(work)});
    return Cancellable(state);
  }

  void prune() {
    std::erase_if(timers_, [](const Timer& t) { return !t.state->live; });
    std::erase_if(watches_, [](const Watch& w) { return !w.state->live; });
  }

  double now_;
  double lastTolerance_ = 0;
  int wake_;
  std::uint64_t nextOrder_ = 0;
  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  std::vector<Timer> timers_;
  std::vector<Watch> watches_;
};

}  // namespace tobrisk::test
