#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Workspace.h"

namespace tobrisk::test {

// Remembers what it was asked to open; opens nothing.
class FakeWorkspace final : public Workspace {
 public:
  bool openFolder(const std::filesystem::path& folder) override {
    opened.push_back(folder);
    return true;
  }
  bool reveal(const std::filesystem::path& file) override {
    revealed.push_back(file);
    return true;
  }
  bool openLink(std::string_view link) override {
    links.emplace_back(link);
    return true;
  }
  std::vector<std::filesystem::path> opened, revealed;
  std::vector<std::string> links;
};

}  // namespace tobrisk::test
