#pragma once

// The desktop's reduce-motion setting as a test sets it.

#include <functional>
#include <utility>

#include "platform/MotionSetting.h"

namespace tobrisk::test {

class FakeMotionSetting final : public MotionSetting {
 public:
  void follow(std::function<void(bool)> changed) override {
    ++follows;
    changed_ = std::move(changed);
  }
  // The desktop tells of a new value; nothing when nobody follows yet.
  void set(bool reduceMotion) {
    if (changed_) changed_(reduceMotion);
  }
  bool followed() const { return static_cast<bool>(changed_); }

  int follows = 0;

 private:
  std::function<void(bool)> changed_;
};

}  // namespace tobrisk::test
