#include "platform/SleepWatcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace tobrisk {

std::unique_ptr<SleepWatcher> SleepWatcher::make(std::function<void()> woke) {
  return make(QDBusConnection::systemBus(), std::move(woke));
}

std::unique_ptr<SleepWatcher> SleepWatcher::make(const QDBusConnection& bus,
                                                 std::function<void()> woke) {
  if (!bus.isConnected()) return nullptr;
  QDBusConnectionInterface* names = bus.interface();
  if (names == nullptr || !names->isServiceRegistered(QString::fromLatin1(service)).value())
    return nullptr;
  std::unique_ptr<SleepWatcher> watcher(new SleepWatcher(bus, std::move(woke)));
  if (!watcher->bus_->connect(QString::fromLatin1(service), QString::fromLatin1(path),
                              QString::fromLatin1(interface), QStringLiteral("PrepareForSleep"),
                              watcher.get(), SLOT(prepareForSleep(bool))))
    return nullptr;
  return watcher;
}

SleepWatcher::SleepWatcher(const QDBusConnection& bus, std::function<void()> woke)
    : bus_(std::make_unique<QDBusConnection>(bus)), woke_(std::move(woke)) {}

SleepWatcher::~SleepWatcher() {
  bus_->disconnect(QString::fromLatin1(service), QString::fromLatin1(path),
                   QString::fromLatin1(interface), QStringLiteral("PrepareForSleep"), this,
                   SLOT(prepareForSleep(bool)));
}

void SleepWatcher::prepareForSleep(bool start) {
  if (!start && woke_) woke_();
}

}  // namespace tobrisk
