// The desktop's reduce-motion setting read from a settings portal of the test's own, on a private
// D-Bus bus.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "PrivateBus.h"
#include "platform/MotionSetting.h"

namespace tobrisk {
namespace {

QString latin1(const char* text) { return QString::fromLatin1(text); }

QVariant wrapped(const QVariant& value) { return QVariant::fromValue(QDBusVariant(value)); }

TEST(MotionSettingValue, ReducedWhenAnimationsAreOffHoweverDeepTheVariant) {
  struct Case {
    const char* name;
    QVariant value;
    std::optional<bool> reduce;
  };
  const Case cases[] = {
      {"animations off", QVariant(false), true},
      {"animations on", QVariant(true), false},
      {"in a variant, as ReadOne gives it", wrapped(false), true},
      {"in two variants, as Read gives it", wrapped(wrapped(false)), true},
      {"two variants, on", wrapped(wrapped(true)), false},
      {"a word is no setting", wrapped(QStringLiteral("false")), std::nullopt},
      {"nor a number", wrapped(0), std::nullopt},
      {"nor nothing", QVariant(), std::nullopt},
      {"nor an endless nesting", wrapped(wrapped(wrapped(wrapped(wrapped(wrapped(false)))))),
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PortalMotionSetting::reduceMotionFrom(c.value), c.reduce);
  }
}

// The portal's settings interface as the test sets it up. The bus library may call it on its own
// thread, so what it holds is atomic.
class FakePortal final : public QDBusVirtualObject {
 public:
  std::atomic<bool> hasReadOne{true};
  // The stored enable-animations: -1 for no such key.
  std::atomic<int> enableAnimations{-1};
  std::atomic<int> calls{0};

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    ++calls;
    const QList<QVariant> arguments = message.arguments();
    const bool known = arguments.size() == 2 &&
                       arguments[0].toString() == latin1(PortalMotionSetting::settingsNamespace) &&
                       arguments[1].toString() == latin1(PortalMotionSetting::key) &&
                       enableAnimations >= 0;
    const bool readOne = message.member() == QStringLiteral("ReadOne") && hasReadOne;
    if (message.interface() != latin1(PortalMotionSetting::interface) ||
        (!readOne && message.member() != QStringLiteral("Read"))) {
      connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no")));
      return true;
    }
    if (!known) {
      connection.send(
          message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                   QStringLiteral("Requested setting not found")));
      return true;
    }
    const QVariant value = wrapped(QVariant(enableAnimations == 1));
    connection.send(message.createReply(readOne ? value : wrapped(value)));
    return true;
  }
};

class MotionSettingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (bus_.address().empty()) GTEST_SKIP() << "needs dbus-daemon";
    const QString address = QString::fromStdString(bus_.address());
    for (const char* name : {"app", "portal", "intruder"})
      connections_.push_back(
          std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, latin1(name))));
    for (const auto& connection : connections_) ASSERT_TRUE(connection->isConnected());
  }
  void TearDown() override {
    setting_.reset();
    connections_.clear();
    for (const char* name : {"app", "portal", "intruder"})
      QDBusConnection::disconnectFromBus(latin1(name));
  }

  QDBusConnection& app() { return *connections_[0]; }
  QDBusConnection& portal() { return *connections_[1]; }
  QDBusConnection& intruder() { return *connections_[2]; }

  void servePortal() {
    ASSERT_TRUE(portal().registerVirtualObject(latin1(PortalMotionSetting::path), &fake_));
    ASSERT_TRUE(portal().registerService(latin1(PortalMotionSetting::service)));
  }

  void follow() {
    setting_ = std::make_unique<PortalMotionSetting>(app());
    setting_->follow([this](bool reduce) { heard_.push_back(reduce); });
  }

  // Runs Qt's events until `done` holds, for at most two seconds.
  void deliver(const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  void deliverFor(int milliseconds) {
    for (int i = 0; i < milliseconds / 10; ++i) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  static void emitChange(QDBusConnection& from, const char* group, const char* name, bool value) {
    QDBusMessage signal = QDBusMessage::createSignal(latin1(PortalMotionSetting::path),
                                                     latin1(PortalMotionSetting::interface),
                                                     QStringLiteral("SettingChanged"));
    signal << latin1(group) << latin1(name) << wrapped(QVariant(value));
    ASSERT_TRUE(from.send(signal));
    // A round trip through the bus, so this sender's signal is on its way before anything the
    // test sends next.
    from.interface()->registeredServiceNames();
  }

  test::PrivateBus bus_;
  std::vector<std::unique_ptr<QDBusConnection>> connections_;
  FakePortal fake_;
  std::unique_ptr<PortalMotionSetting> setting_;
  std::vector<bool> heard_;
};

TEST_F(MotionSettingTest, AnimationsOffOnTheDesktopReduceMotion) {
  struct Case {
    const char* name;
    bool hasReadOne;
    int enableAnimations;
    bool reduce;
  };
  const Case cases[] = {
      {"ReadOne, animations off", true, 0, true},
      {"ReadOne, animations on", true, 1, false},
      {"a portal with only Read", false, 0, true},
  };
  servePortal();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.hasReadOne = c.hasReadOne;
    fake_.enableAnimations = c.enableAnimations;
    heard_.clear();
    follow();
    deliver([&] { return !heard_.empty(); });
    EXPECT_EQ(heard_, std::vector<bool>{c.reduce});
  }
}

TEST_F(MotionSettingTest, NoPortalOrNoSuchKeyLeavesMotionAlone) {
  // No portal on the bus: the read fails and nothing is said.
  follow();
  deliverFor(200);
  EXPECT_TRUE(heard_.empty());

  // A portal without the key is asked once, not again through the older method.
  servePortal();
  fake_.enableAnimations = -1;
  follow();
  deliver([&] { return fake_.calls >= 1; });
  deliverFor(200);
  EXPECT_EQ(fake_.calls, 1);
  EXPECT_TRUE(heard_.empty());
}

TEST_F(MotionSettingTest, FollowsThePortalsChangesOfThatKeyAlone) {
  servePortal();
  fake_.enableAnimations = 1;
  follow();
  deliver([&] { return !heard_.empty(); });
  ASSERT_EQ(heard_, std::vector<bool>{false});

  // Another program on the bus cannot pass for the portal, and other settings are not this one.
  emitChange(intruder(), PortalMotionSetting::settingsNamespace, PortalMotionSetting::key, false);
  emitChange(portal(), PortalMotionSetting::settingsNamespace, "cursor-blink", false);
  emitChange(portal(), "org.gnome.desktop.a11y", PortalMotionSetting::key, false);
  emitChange(portal(), PortalMotionSetting::settingsNamespace, PortalMotionSetting::key, false);
  deliver([&] { return heard_.size() >= 2; });
  emitChange(portal(), PortalMotionSetting::settingsNamespace, PortalMotionSetting::key, true);
  deliver([&] { return heard_.size() >= 3; });
  EXPECT_EQ(heard_, (std::vector<bool>{false, true, false}));
}

}  // namespace
}  // namespace tobrisk
