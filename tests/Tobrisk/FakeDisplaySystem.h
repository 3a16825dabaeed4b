#pragma once

#include <optional>
#include <vector>

#include "platform/DisplaySystem.h"

namespace tobrisk::test {

// Screens and windows as a test sets them.
class FakeDisplaySystem final : public DisplaySystem {
 public:
  std::vector<NotchScreen> screenList;
  std::optional<FrontmostApp> front;
  std::vector<ScreenWindow> windows;
  std::int32_t self = 100;

  std::vector<NotchScreen> screens() override { return screenList; }
  std::optional<FrontmostApp> frontmostApplication() override { return front; }
  std::vector<ScreenWindow> onScreenWindows() override { return windows; }
  std::int32_t ownProcess() override { return self; }
};

}  // namespace tobrisk::test
