#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace tobrisk {

// A registration that lasts until its handle is destroyed or cancel() is called: a pending
// one-shot, a repeating timer, a descriptor watch or an observer. Owners keep the handle as a
// member, so their work can never run after they are gone. Main thread only.
class Cancellable {
 public:
  // What both sides share: the work runs only while `live`; `stop` releases the platform resource.
  struct State {
    bool live = true;
    std::function<void()> stop;
  };

  Cancellable() = default;
  explicit Cancellable(std::shared_ptr<State> state) : state_(std::move(state)) {}
  Cancellable(const Cancellable&) = delete;
  Cancellable& operator=(const Cancellable&) = delete;
  Cancellable(Cancellable&&) noexcept = default;
  Cancellable& operator=(Cancellable&& other) noexcept {
    if (this != &other) {
      cancel();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Cancellable() { cancel(); }

  void cancel() {
    if (!state_) return;
    std::shared_ptr<State> state = std::move(state_);
    if (!state->live) return;
    state->live = false;
    if (state->stop) state->stop();
  }

  // True while the work may still run: not cancelled and, for a one-shot, not yet run.
  bool pending() const { return state_ && state_->live; }

 private:
  std::shared_ptr<State> state_;
};

class MainLoop;

// Posts to a loop from a thread that may outlive it: a worker still finishing a child when the app
// or a test ends. Once the loop has gone, work posted here is dropped.
class LoopPoster {
 public:
  explicit LoopPoster(MainLoop& loop) : loop_(&loop) {}
  LoopPoster(const LoopPoster&) = delete;
  LoopPoster& operator=(const LoopPoster&) = delete;

  void post(std::function<void()> work);
  // The loop's end: returns once no post is under way, and none reaches the loop afterwards.
  void detach() {
    const std::lock_guard lock(mutex_);
    loop_ = nullptr;
  }

 private:
  std::mutex mutex_;
  MainLoop* loop_;
};

// The app's main thread as its objects see it: the clock, the queue, timers and descriptor watches.
// The app runs it on the Qt event loop; tests drive a manual one, so delays are tested without
// sleeping. Everything is main-thread only except post() and poster(), which any thread may use.
class MainLoop {
 public:
  MainLoop() : poster_(std::make_shared<LoopPoster>(*this)) {}
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;
  // Each loop's own destructor calls detachPoster() first, while it can still take work.
  virtual ~MainLoop() { poster_->detach(); }

  // What a thread that may outlive the loop posts through (instead of holding the loop itself).
  std::shared_ptr<LoopPoster> poster() const { return poster_; }

  // Wall-clock time in seconds since 1970.
  virtual double now() const = 0;

  // Runs work on the main thread later, never inside the caller. Safe from any thread; a thread
  // that may outlive the loop posts through poster().
  virtual void post(std::function<void()> work) = 0;

  // Runs work once, `seconds` from now (0 or less: at the next turn).
  [[nodiscard]] virtual Cancellable after(double seconds, std::function<void()> work) = 0;

  // Runs work every `seconds`; the platform may shift each run by up to `tolerance` seconds to
  // save wake-ups.
  [[nodiscard]] virtual Cancellable every(double seconds, double tolerance,
                                          std::function<void()> work) = 0;

  // Runs work whenever the descriptor is readable, until cancelled. The descriptor must stay open
  // while the watch exists.
  [[nodiscard]] virtual Cancellable whenReadable(int fd, std::function<void()> work) = 0;

 protected:
  void detachPoster() { poster_->detach(); }

 private:
  std::shared_ptr<LoopPoster> poster_;
};

inline void LoopPoster::post(std::function<void()> work) {
  const std::lock_guard lock(mutex_);
  if (loop_ != nullptr) loop_->post(std::move(work));
}

}  // namespace tobrisk
