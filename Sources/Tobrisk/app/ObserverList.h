#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/MainLoop.h"

namespace tobrisk {

// Callbacks registered with a handle: each is called on notify() until its handle is cancelled or
// destroyed. An observer may add or cancel observers (itself included) while it runs; one cancelled
// meanwhile is not called. Handles may outlive the list. Main thread only.
template <typename... Args>
class ObserverList {
 public:
  using Observer = std::function<void(Args...)>;

  [[nodiscard]] Cancellable add(Observer observer) {
    std::uint64_t id = shared_->next++;
    shared_->observers.emplace(id, std::make_shared<Observer>(std::move(observer)));
    auto state = std::make_shared<Cancellable::State>();
    state->stop = [weak = std::weak_ptr<Shared>(shared_), id] {
      if (auto shared = weak.lock()) shared->observers.erase(id);
    };
    return Cancellable(std::move(state));
  }

  void notify(Args... args) {
    std::shared_ptr<Shared> keep = shared_;
    std::vector<std::uint64_t> ids;
    for (const auto& entry : keep->observers) ids.push_back(entry.first);
    for (std::uint64_t id : ids) {
      auto found = keep->observers.find(id);
      if (found == keep->observers.end()) continue;
      std::shared_ptr<Observer> observer = found->second;
      (*observer)(args...);
    }
  }

  std::size_t size() const { return shared_->observers.size(); }

 private:
  struct Shared {
    std::map<std::uint64_t, std::shared_ptr<Observer>> observers;
    std::uint64_t next = 0;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace tobrisk
