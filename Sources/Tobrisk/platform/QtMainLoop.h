#pragma once

#include <memory>

#include "platform/MainLoop.h"

class QObject;

namespace tobrisk {

// The main loop on Qt's event loop: queued calls, QTimer and QSocketNotifier. Create it on the main
// thread once the QCoreApplication exists; it must outlive everything scheduled on it.
class QtMainLoop final : public MainLoop {
 public:
  QtMainLoop();
  ~QtMainLoop() override;

  double now() const override;
  void post(std::function<void()> work) override;
  Cancellable after(double seconds, std::function<void()> work) override;
  Cancellable every(double seconds, double tolerance, std::function<void()> work) override;
  Cancellable whenReadable(int fd, std::function<void()> work) override;

 private:
  // Parent of every timer and notifier, and the receiver of posted calls: deleting it drops
  // whatever is still pending.
  std::unique_ptr<QObject> context_;
};

}  // namespace tobrisk
