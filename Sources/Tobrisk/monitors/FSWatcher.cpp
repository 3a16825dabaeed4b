#include "monitors/FSWatcher.h"

namespace tobrisk {

std::unique_ptr<FSWatcher> FSWatcher::make(MainLoop& loop,
                                           const std::vector<std::filesystem::path>& paths,
                                           std::function<void()> handler) {
  if (paths.empty()) return nullptr;
  std::unique_ptr<FSWatcher> made(new FSWatcher());
  made->watcher_ = FolderWatcher::watch(
      loop, paths, {.recursive = true, .maxWatches = maxWatches, .latency = latency},
      [handler = std::move(handler)](const std::vector<std::filesystem::path>&) {
        if (handler) handler();
      });
  if (!made->watcher_) return nullptr;
  return made;
}

}  // namespace tobrisk
