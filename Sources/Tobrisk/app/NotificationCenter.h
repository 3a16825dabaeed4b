#pragma once

#include <map>
#include <string>
#include <string_view>

#include "app/ObserverList.h"

namespace tobrisk {

// Named notifications without payload between the app's objects, like "folder access may have
// changed". Main thread only.
class NotificationCenter {
 public:
  [[nodiscard]] Cancellable observe(std::string_view name, std::function<void()> observer) {
    return lists_[std::string(name)].add(std::move(observer));
  }

  void post(std::string_view name) {
    auto found = lists_.find(std::string(name));
    if (found != lists_.end()) found->second.notify();
  }

 private:
  std::map<std::string, ObserverList<>> lists_;
};

}  // namespace tobrisk
