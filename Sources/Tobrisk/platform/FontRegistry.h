#pragma once

#include <filesystem>

namespace tobrisk {

// Making a font file usable by this process only, for as long as it runs. Main thread only.
class FontRegistry {
 public:
  virtual ~FontRegistry() = default;
  // False when the file is not a font the system can read; nothing is reported.
  virtual bool add(const std::filesystem::path& file) = 0;
};

// Qt's application fonts.
class QtFontRegistry final : public FontRegistry {
 public:
  bool add(const std::filesystem::path& file) override;
};

}  // namespace tobrisk
