#pragma once

// A temporary HOME and TOBRISK_HOME with an executable stand-in relay, for the installer tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace tobrisk::test {

class HookTestHome : public ::testing::Test {
 protected:
  ScopedTempDir temp_;
  ScopedEnv home_{"HOME", (temp_.path() / "home").string()};
  ScopedEnv support_{"TOBRISK_HOME", (temp_.path() / "support").string()};
  std::filesystem::path relay_ = temp_.path() / "bin" / "tobrisk-hook";

  void SetUp() override {
    std::filesystem::create_directories(temp_.path() / "home");
    writeFile(relay_, "#!/bin/sh\n", 0755);
  }

  std::filesystem::path home() const { return temp_.path() / "home"; }
  std::filesystem::path backupsFolder() const { return temp_.path() / "support" / "backups"; }

  // File names in the backups folder, sorted; empty when the folder does not exist.
  std::vector<std::string> backups() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(backupsFolder(), ignored)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::string corpus(const std::string& name) {
    return readFile(std::filesystem::path(TOBRISK_TEST_DATA) / "settings" / name);
  }
};

}  // namespace tobrisk::test
