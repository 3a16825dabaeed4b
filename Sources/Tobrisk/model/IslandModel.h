#pragma once

#include <functional>
#include <string>

namespace tobrisk {

// Stand-in until the island lands: start-up wires every record source to refresh(), and the
// panel controller to onLayoutChange, exactly as it will for the real model. The counters let
// tests check that wiring.
class IslandModel {
 public:
  std::function<void()> onLayoutChange;
  std::function<void()> onOpenSettings;

  void refresh(double now) {
    ++refreshes_;
    lastRefresh_ = now;
  }
  void show(std::string notice) { lastNotice_ = std::move(notice); }
  void revealUpdate() {}
  // Starts the first-run guide inside the island.
  void showGuide() { ++guides_; }

  int refreshes() const { return refreshes_; }
  double lastRefresh() const { return lastRefresh_; }
  int guides() const { return guides_; }
  const std::string& lastNotice() const { return lastNotice_; }

 private:
  int refreshes_ = 0;
  double lastRefresh_ = 0;
  int guides_ = 0;
  std::string lastNotice_;
};

}  // namespace tobrisk
