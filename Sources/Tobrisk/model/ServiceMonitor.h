#pragma once

#include <string>
#include <vector>

#include "model/Preferences.h"
#include "model/StandInMonitor.h"

namespace tobrisk {

// Stand-in until the real monitor lands: dev servers, containers and watched ports.
class ServiceMonitor final : public StandInMonitor {
 public:
  void configure(bool enabled, std::vector<std::string> entries, AutoServerMode autoServers,
                 bool autoContainers) {
    ++configurations_;
    enabled_ = enabled;
    entries_ = std::move(entries);
    autoServers_ = autoServers;
    autoContainers_ = autoContainers;
  }
  bool enabled() const { return enabled_; }

 private:
  bool enabled_ = false;
  std::vector<std::string> entries_;
  AutoServerMode autoServers_ = AutoServerMode::briefly;
  bool autoContainers_ = false;
};

}  // namespace tobrisk
