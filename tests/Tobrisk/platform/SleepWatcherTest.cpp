// The sleep watcher on a private D-Bus bus, with a stand-in for logind that emits PrepareForSleep.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <chrono>
#include <thread>

#include "PrivateBus.h"
#include "platform/SleepWatcher.h"

namespace tobrisk {
namespace {

class SleepWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (bus_.address().empty()) GTEST_SKIP() << "needs dbus-daemon";
    const QString address = QString::fromStdString(bus_.address());
    watching_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(address, QStringLiteral("watching")));
    logind_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(address, QStringLiteral("logind")));
    ASSERT_TRUE(watching_->isConnected() && logind_->isConnected());
  }
  void TearDown() override {
    watching_.reset();
    logind_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("watching"));
    QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
  }

  void emitPrepareForSleep(bool start) {
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(SleepWatcher::path),
                                                     QString::fromLatin1(SleepWatcher::interface),
                                                     QStringLiteral("PrepareForSleep"));
    signal << start;
    ASSERT_TRUE(logind_->send(signal));
  }

  // Runs Qt's events until `wakes` reaches the count, for at most two seconds.
  void deliver(int& wakes, int count) {
    for (int i = 0; i < 200 && wakes < count; ++i) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  test::PrivateBus bus_;
  std::unique_ptr<QDBusConnection> watching_, logind_;
};

TEST_F(SleepWatcherTest, WakeIsTheEndOfPreparingForSleep) {
  ASSERT_TRUE(logind_->registerService(QString::fromLatin1(SleepWatcher::service)));
  int wakes = 0;
  std::unique_ptr<SleepWatcher> watcher = SleepWatcher::make(*watching_, [&] { ++wakes; });
  ASSERT_NE(watcher, nullptr);
  emitPrepareForSleep(true);
  emitPrepareForSleep(false);
  deliver(wakes, 1);
  EXPECT_EQ(wakes, 1);
  // Going to sleep again is not a wake; the next wake is.
  emitPrepareForSleep(true);
  emitPrepareForSleep(false);
  deliver(wakes, 2);
  EXPECT_EQ(wakes, 2);
}

TEST_F(SleepWatcherTest, BusWithoutLogindGivesNoWatcher) {
  EXPECT_EQ(SleepWatcher::make(*watching_, [] {}), nullptr);
  EXPECT_EQ(SleepWatcher::make(QDBusConnection(QStringLiteral("not connected")), [] {}), nullptr);
}

}  // namespace
}  // namespace tobrisk
