#pragma once

#include <string>
#include <vector>

#include "model/StandInMonitor.h"

namespace tobrisk {

// Stand-in until the real monitor lands: deployments of the watched repositories.
class DeploymentMonitor final : public StandInMonitor {
 public:
  void configure(bool enabled, std::vector<std::string> paths) {
    ++configurations_;
    enabled_ = enabled;
    paths_ = std::move(paths);
  }
  bool enabled() const { return enabled_; }

 private:
  bool enabled_ = false;
  std::vector<std::string> paths_;
};

}  // namespace tobrisk
