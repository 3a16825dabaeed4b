#include "platform/MotionSetting.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QStringList>

namespace tobrisk {

namespace {

// A desktop whose portal is slow to start is not waited for longer than this.
constexpr int readTimeoutMs = 5000;
// Deeper nesting than any portal sends is not a setting.
constexpr int variantDepth = 4;

QString latin1(const char* text) { return QString::fromLatin1(text); }

}  // namespace

PortalMotionSetting::PortalMotionSetting() : useSessionBus_(true) {}

PortalMotionSetting::PortalMotionSetting(const QDBusConnection& bus)
    : bus_(std::make_unique<QDBusConnection>(bus)) {}

PortalMotionSetting::~PortalMotionSetting() {
  if (!connected_) return;
  bus_->disconnect(latin1(service), latin1(path), latin1(interface),
                   QStringLiteral("SettingChanged"), this,
                   SLOT(settingChanged(QString, QString, QDBusVariant)));
}

std::optional<bool> PortalMotionSetting::reduceMotionFrom(const QVariant& value) {
  QVariant inner = value;
  for (int depth = 0; depth <= variantDepth; ++depth) {
    if (inner.metaType() == QMetaType::fromType<QDBusVariant>()) {
      inner = qvariant_cast<QDBusVariant>(inner).variant();
    } else if (inner.metaType() == QMetaType::fromType<QDBusArgument>()) {
      // A variant the bus library left unread.
      const QDBusArgument argument = qvariant_cast<QDBusArgument>(inner);
      if (argument.currentType() != QDBusArgument::VariantType) return std::nullopt;
      QDBusVariant unwrapped;
      argument >> unwrapped;
      inner = unwrapped.variant();
    } else {
      if (inner.metaType() != QMetaType::fromType<bool>()) return std::nullopt;
      return !inner.toBool();
    }
  }
  return std::nullopt;
}

void PortalMotionSetting::follow(std::function<void(bool reduceMotion)> changed) {
  changed_ = std::move(changed);
  if (useSessionBus_) bus_ = std::make_unique<QDBusConnection>(QDBusConnection::sessionBus());
  if (!bus_ || !bus_->isConnected()) return;
  // The bus finds the slot by the names of its parameter types: a type not yet known by name
  // would leave every change undelivered.
  qRegisterMetaType<QDBusVariant>();
  // Matched by the portal's name, so only the portal itself can change the setting; and by the
  // namespace and key, so the bus does not wake the app for every other setting.
  connected_ = bus_->connect(latin1(service), latin1(path), latin1(interface),
                             QStringLiteral("SettingChanged"),
                             QStringList{latin1(settingsNamespace), latin1(key)}, QString(), this,
                             SLOT(settingChanged(QString, QString, QDBusVariant)));
  read(false);
}

void PortalMotionSetting::read(bool older) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(latin1(service), latin1(path), latin1(interface),
                                     older ? QStringLiteral("Read") : QStringLiteral("ReadOne"));
  call << latin1(settingsNamespace) << latin1(key);
  auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(call, readTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, older](QDBusPendingCallWatcher* done) {
            done->deleteLater();
            answered(done->reply(), older);
          });
}

void PortalMotionSetting::answered(const QDBusMessage& reply, bool older) {
  if (heardChange_) return;
  if (reply.type() == QDBusMessage::ErrorMessage) {
    // Portals before ReadOne answer only Read; no portal or no such key leaves motion as it is.
    if (!older && reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"))
      read(true);
    return;
  }
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
  take(reduceMotionFrom(reply.arguments().first()));
}

void PortalMotionSetting::settingChanged(const QString& group, const QString& name,
                                         const QDBusVariant& value) {
  if (group != latin1(settingsNamespace) || name != latin1(key)) return;
  heardChange_ = true;
  take(reduceMotionFrom(value.variant()));
}

void PortalMotionSetting::take(std::optional<bool> reduce) {
  if (reduce && changed_) changed_(*reduce);
}

}  // namespace tobrisk
