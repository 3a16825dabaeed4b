#include "platform/QtMainLoop.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace tobrisk {

namespace {

int milliseconds(double seconds) {
  double ms = std::ceil(std::max(seconds, 0.0) * 1000.0);
  return static_cast<int>(std::min(ms, static_cast<double>(std::numeric_limits<int>::max())));
}

// The stop action of a registration: the Qt object goes with it. deleteLater, because a handler
// may cancel its own registration while Qt is still inside the object's signal.
template <typename Object>
std::function<void()> releasing(Object* object) {
  return [pointer = QPointer<Object>(object)] {
    if (!pointer) return;
    pointer->blockSignals(true);
    pointer->deleteLater();
  };
}

}  // namespace

QtMainLoop::QtMainLoop() : context_(std::make_unique<QObject>()) {}

QtMainLoop::~QtMainLoop() { detachPoster(); }

double QtMainLoop::now() const {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

void QtMainLoop::post(std::function<void()> work) {
  QMetaObject::invokeMethod(
      context_.get(), [work = std::move(work)] { work(); }, Qt::QueuedConnection);
}

Cancellable QtMainLoop::after(double seconds, std::function<void()> work) {
  auto state = std::make_shared<Cancellable::State>();
  auto* timer = new QTimer(context_.get());
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(
      timer, &QTimer::timeout, timer,
      [weak = std::weak_ptr<Cancellable::State>(state), timer, work = std::move(work)] {
        timer->deleteLater();
        std::shared_ptr<Cancellable::State> live = weak.lock();
        if (!live || !live->live) return;
        live->live = false;
        live->stop = nullptr;
        work();
      });
  state->stop = releasing(timer);
  timer->start(milliseconds(seconds));
  return Cancellable(std::move(state));
}

Cancellable QtMainLoop::every(double seconds, double tolerance, std::function<void()> work) {
  auto state = std::make_shared<Cancellable::State>();
  auto* timer = new QTimer(context_.get());
  // Qt's coarse timers may move a run by 5 % of the interval, which is within any tolerance the
  // app asks for above that.
  timer->setTimerType(tolerance >= seconds * 0.05 ? Qt::CoarseTimer : Qt::PreciseTimer);
  QObject::connect(timer, &QTimer::timeout, timer,
                   [weak = std::weak_ptr<Cancellable::State>(state), work = std::move(work)] {
                     std::shared_ptr<Cancellable::State> live = weak.lock();
                     if (live && live->live) work();
                   });
  state->stop = releasing(timer);
  timer->start(std::max(milliseconds(seconds), 1));
  return Cancellable(std::move(state));
}

Cancellable QtMainLoop::whenReadable(int fd, std::function<void()> work) {
  auto state = std::make_shared<Cancellable::State>();
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, context_.get());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                   [weak = std::weak_ptr<Cancellable::State>(state), work = std::move(work)] {
                     std::shared_ptr<Cancellable::State> live = weak.lock();
                     if (live && live->live) work();
                   });
  state->stop = [pointer = QPointer<QSocketNotifier>(notifier)] {
    if (!pointer) return;
    pointer->setEnabled(false);
    pointer->deleteLater();
  };
  return Cancellable(std::move(state));
}

}  // namespace tobrisk
