#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/FontRegistry.h"

namespace tobrisk {

// The pixel title face the app carries: every "otf" file of its "Fonts" folder, registered for
// this process. Main thread only; the registry must outlive this object.
class PixelType {
 public:
  explicit PixelType(FontRegistry& registry) : registry_(registry) {}

  // The carried font files, sorted: those in {appFolder}/Fonts, else (installed) those in
  // {appFolder}/../share/tobrisk/Fonts. Nothing when appFolder is absent or neither folder exists.
  static std::vector<std::filesystem::path> fontFiles(
      const std::optional<std::filesystem::path>& appFolder);

  // Registers the carried files once; later calls do nothing. A file that fails is skipped, and
  // the titles then take their system-font fallback.
  void registerFonts(const std::optional<std::filesystem::path>& appFolder);
  bool registered() const { return registered_; }

 private:
  FontRegistry& registry_;
  bool registered_ = false;
};

}  // namespace tobrisk
