#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tobrisk {

// Stand-in until the real watcher lands: reports git activity under the home folder. Creation
// yields nothing when the watcher cannot start, as this stand-in always does.
class RepoDiscovery {
 public:
  static std::unique_ptr<RepoDiscovery> make(const std::filesystem::path& /*home*/,
                                             std::function<void(std::string)> /*found*/) {
    return nullptr;
  }
};

}  // namespace tobrisk
