#pragma once

#include <QObject>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

class QDBusConnection;
class QDBusMessage;
class QDBusVariant;

namespace tobrisk {

// The desktop's accessibility wish for reduced motion. Main thread only.
class MotionSetting {
 public:
  virtual ~MotionSetting() = default;
  // Starts following the setting: `changed` gets the value once it is known and again after each
  // change. Until then, and when the desktop does not say, motion is not reduced. Called once.
  virtual void follow(std::function<void(bool reduceMotion)> changed) = 0;
};

// The setting on Linux desktops: the interface setting "enable-animations" turned off, read from
// the freedesktop settings portal on the session bus and followed through its SettingChanged
// signal. Nothing on the bus is asked before follow(), and the read does not wait for the answer.
class PortalMotionSetting final : public QObject, public MotionSetting {
  Q_OBJECT

 public:
  static constexpr const char* service = "org.freedesktop.portal.Desktop";
  static constexpr const char* path = "/org/freedesktop/portal/desktop";
  static constexpr const char* interface = "org.freedesktop.portal.Settings";
  static constexpr const char* settingsNamespace = "org.gnome.desktop.interface";
  static constexpr const char* key = "enable-animations";

  // On the session bus, connected at follow().
  PortalMotionSetting();
  // On a given bus (tests run their own).
  explicit PortalMotionSetting(const QDBusConnection& bus);
  ~PortalMotionSetting() override;

  void follow(std::function<void(bool reduceMotion)> changed) override;

  // Reduce motion from what the portal gives for enable-animations: a boolean inside as many
  // variants as the portal wraps it in (Read nests one more than ReadOne). Nothing when it holds
  // no boolean.
  static std::optional<bool> reduceMotionFrom(const QVariant& value);

 private:
  // Asks ReadOne and, on a portal that only has the older Read, Read.
  void read(bool older);
  void answered(const QDBusMessage& reply, bool older);
  void take(std::optional<bool> reduce);

  // The D-Bus signal's receiver: D-Bus matches slots by their signature, which is why this one
  // is connected by name.
  Q_SLOT void settingChanged(const QString& group, const QString& name, const QDBusVariant& value);

  std::unique_ptr<QDBusConnection> bus_;
  bool useSessionBus_ = false;
  bool connected_ = false;
  // A change heard before the first read's answer is newer than that answer.
  bool heardChange_ = false;
  std::function<void(bool)> changed_;
};

}  // namespace tobrisk
