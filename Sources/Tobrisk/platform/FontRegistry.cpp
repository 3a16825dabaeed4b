#include "platform/FontRegistry.h"

#include <QFontDatabase>
#include <QString>

namespace tobrisk {

bool QtFontRegistry::add(const std::filesystem::path& file) {
  return QFontDatabase::addApplicationFont(QString::fromStdString(file.string())) != -1;
}

}  // namespace tobrisk
