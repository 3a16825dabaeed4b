#pragma once

#include "model/IslandModel.h"

namespace tobrisk {

// Stand-in until the island panel lands: counts the updates and placements start-up asks for.
class IslandController {
 public:
  explicit IslandController(IslandModel& model) : model_(model) {}

  void update() { ++updates_; }
  void reposition(bool force) { repositions_ += force ? 1 : 0; }

  int updates() const { return updates_; }
  int repositions() const { return repositions_; }

 private:
  [[maybe_unused]] IslandModel& model_;
  int updates_ = 0;
  int repositions_ = 0;
};

}  // namespace tobrisk
