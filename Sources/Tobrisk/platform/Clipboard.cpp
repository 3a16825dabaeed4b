#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QObject>

namespace tobrisk {

QtClipboard::QtClipboard() = default;

QtClipboard::~QtClipboard() = default;

QClipboard* QtClipboard::clipboard() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return nullptr;
  QClipboard* board = QGuiApplication::clipboard();
  if (!context_) {
    context_ = std::make_unique<QObject>();
    // dataChanged is the CLIPBOARD selection's signal alone; PRIMARY has its own.
    QObject::connect(board, &QClipboard::dataChanged, context_.get(), [this] { ++count_; });
  }
  return board;
}

std::int64_t QtClipboard::changeCount() {
  clipboard();
  return count_;
}

std::vector<std::string> QtClipboard::types() {
  std::vector<std::string> types;
  QClipboard* board = clipboard();
  const QMimeData* content = board != nullptr ? board->mimeData(QClipboard::Clipboard) : nullptr;
  if (content == nullptr) return types;
  for (const QString& format : content->formats()) types.push_back(format.toStdString());
  return types;
}

std::optional<std::string> QtClipboard::data(std::string_view type) {
  QClipboard* board = clipboard();
  const QMimeData* content = board != nullptr ? board->mimeData(QClipboard::Clipboard) : nullptr;
  const QString format = QString::fromUtf8(type.data(), static_cast<qsizetype>(type.size()));
  if (content == nullptr || !content->hasFormat(format)) return std::nullopt;
  return content->data(format).toStdString();
}

std::optional<std::string> QtClipboard::text() {
  QClipboard* board = clipboard();
  const QMimeData* content = board != nullptr ? board->mimeData(QClipboard::Clipboard) : nullptr;
  if (content == nullptr || !content->hasText()) return std::nullopt;
  return content->text().toStdString();
}

std::int64_t QtClipboard::setText(std::string_view text) {
  if (QClipboard* board = clipboard())
    board->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                   QClipboard::Clipboard);
  return count_;
}

}  // namespace tobrisk
