#include "island/views/PixelType.h"

#include <algorithm>
#include <system_error>

namespace tobrisk {
namespace fs = std::filesystem;

std::vector<fs::path> PixelType::fontFiles(const std::optional<fs::path>& appFolder) {
  std::vector<fs::path> files;
  if (!appFolder) return files;
  for (const fs::path& folder :
       {*appFolder / "Fonts", *appFolder / ".." / "share" / "tobrisk" / "Fonts"}) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) continue;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      std::error_code typeError;
      if (it->path().extension() == ".otf" && it->is_regular_file(typeError))
        files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
  }
  return files;
}

void PixelType::registerFonts(const std::optional<fs::path>& appFolder) {
  if (registered_) return;
  registered_ = true;
  for (const fs::path& file : fontFiles(appFolder)) registry_.add(file);
}

}  // namespace tobrisk
