#include "platform/Workspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace tobrisk {

namespace {

QString qtext(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

bool isWebLink(std::string_view link) {
  const QUrl url(qtext(link), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  return scheme == QStringLiteral("http") || scheme == QStringLiteral("https");
}

bool DesktopWorkspace::openFolder(const std::filesystem::path& folder) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

bool DesktopWorkspace::reveal(const std::filesystem::path& file) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{QUrl::fromLocalFile(QString::fromStdString(file.string())).toString()}
       << QString();
  const QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
  if (answer.type() == QDBusMessage::ReplyMessage) return true;
  // No file manager on the bus: the folder is as close as we go; the file itself is never opened.
  return openFolder(file.parent_path());
}

bool DesktopWorkspace::openLink(std::string_view link) {
  if (!isWebLink(link)) return false;
  return QDesktopServices::openUrl(QUrl(qtext(link), QUrl::StrictMode));
}

}  // namespace tobrisk
