#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tobrisk {

// A modal choice of one folder by the user. Main thread only.
class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  // The folder chosen, or nothing when the user cancelled. `prompt` labels the accept button.
  virtual std::optional<std::filesystem::path> pickFolder(const std::string& prompt) = 0;
};

// The desktop's folder dialog through Qt.
class QtFolderPicker final : public FolderPicker {
 public:
  std::optional<std::filesystem::path> pickFolder(const std::string& prompt) override;
};

}  // namespace tobrisk
