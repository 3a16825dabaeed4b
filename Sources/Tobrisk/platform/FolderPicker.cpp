#include "platform/FolderPicker.h"

#include <QFileDialog>
#include <QStringList>

namespace tobrisk {

std::optional<std::filesystem::path> QtFolderPicker::pickFolder(const std::string& prompt) {
  QFileDialog dialog;
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(prompt));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.first().isEmpty()) return std::nullopt;
  return std::filesystem::path(chosen.first().toStdString());
}

}  // namespace tobrisk
