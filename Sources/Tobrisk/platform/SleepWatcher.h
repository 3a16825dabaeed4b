#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QDBusConnection;

namespace tobrisk {

// Tells when the machine wakes from sleep: logind's PrepareForSleep signal with the value false.
// Main thread only.
class SleepWatcher final : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* service = "org.freedesktop.login1";
  static constexpr const char* path = "/org/freedesktop/login1";
  static constexpr const char* interface = "org.freedesktop.login1.Manager";

  // Watches logind on the system bus. Nothing when there is no system bus or no logind on it; the
  // caller then has to notice sleep by other means.
  static std::unique_ptr<SleepWatcher> make(std::function<void()> woke);
  // The same on a given bus (tests run their own).
  static std::unique_ptr<SleepWatcher> make(const QDBusConnection& bus,
                                            std::function<void()> woke);

  ~SleepWatcher() override;

 private:
  SleepWatcher(const QDBusConnection& bus, std::function<void()> woke);

  // The D-Bus signal's receiver: D-Bus matches slots by their signature, which is why this one
  // is connected by name.
  Q_SLOT void prepareForSleep(bool start);

  std::unique_ptr<QDBusConnection> bus_;
  std::function<void()> woke_;
};

}  // namespace tobrisk
