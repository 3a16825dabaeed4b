#include "platform/Speech.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QString>
#include <QVariant>
#include <optional>
#include <utility>
#include <vector>

#include "app/Shell.h"

namespace tobrisk {

namespace {

// The bus answers in well under this when it is there; the island must not wait longer.
constexpr int busTimeoutMs = 300;

}  // namespace

SpdSaySpeech::SpdSaySpeech(MainLoop& loop, std::string program,
                           std::function<bool()> screenReaderRunning)
    : loop_(loop),
      program_(std::move(program)),
      screenReaderRunning_(std::move(screenReaderRunning)) {}

bool SpdSaySpeech::screenReaderRunning() { return screenReaderRunning_ && screenReaderRunning_(); }

void SpdSaySpeech::announce(const std::string& text) {
  if (text.empty()) return;
  // "important" speaks at once and is never dropped for other messages; "--" ends the options.
  std::vector<std::string> arguments = {"--priority", "important", "--", text};
  Shell::run(loop_, program_, std::move(arguments), std::nullopt, {}, timeout,
             [](std::optional<Shell::Result>) {});
}

bool atSpiScreenReaderEnabled() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  call << QStringLiteral("org.a11y.Status") << QStringLiteral("ScreenReaderEnabled");
  const QDBusMessage answer = bus.call(call, QDBus::Block, busTimeoutMs);
  if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return false;
  QVariant value = answer.arguments().first();
  if (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
  return value.typeId() == QMetaType::Bool && value.toBool();
}

std::unique_ptr<Speech> makeSystemSpeech(MainLoop& loop) {
  if (std::optional<std::string> program = Shell::find("spd-say"))
    return std::make_unique<SpdSaySpeech>(loop, std::move(*program), atSpiScreenReaderEnabled);
  return std::make_unique<SilentSpeech>();
}

}  // namespace tobrisk
