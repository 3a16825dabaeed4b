#include "platform/FolderWatcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace tobrisk {

namespace fs = std::filesystem;

static_assert(FolderWatcher::defaultEvents ==
              (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
               IN_DELETE_SELF | IN_MOVE_SELF));

std::unique_ptr<FolderWatcher> FolderWatcher::watch(MainLoop& loop, const fs::path& root,
                                                    Options options, Handler handler) {
  UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd) return nullptr;
  std::unique_ptr<FolderWatcher> watcher(
      new FolderWatcher(std::move(fd), root, std::move(options), std::move(handler)));
  if (!watcher->add(root)) return nullptr;
  if (watcher->options_.recursive) watcher->addTree(root);
  FolderWatcher* self = watcher.get();
  watcher->watch_ = loop.whenReadable(self->fd_.get(), [self] { self->readable(); });
  return watcher;
}

FolderWatcher::FolderWatcher(UniqueFd fd, fs::path root, Options options, Handler handler)
    : fd_(std::move(fd)),
      root_(std::move(root)),
      options_(std::move(options)),
      handler_(std::move(handler)) {}

FolderWatcher::~FolderWatcher() { watch_.cancel(); }

bool FolderWatcher::add(const fs::path& folder) {
  if (folders_.size() >= options_.maxWatches) {
    overBudget_ = true;
    return false;
  }
  const int wd = ::inotify_add_watch(fd_.get(), folder.c_str(),
                                     options_.events | IN_ONLYDIR | IN_DONT_FOLLOW);
  if (wd == -1) {
    if (errno == ENOSPC) overBudget_ = true;
    return false;
  }
  folders_[wd] = folder;
  return true;
}

void FolderWatcher::addTree(const fs::path& folder) {
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                      error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::error_code kindError;
    if (!it->is_directory(kindError) || it->is_symlink(kindError)) continue;
    const fs::path& path = it->path();
    if ((options_.descend && !options_.descend(path)) || !add(path)) {
      it.disable_recursion_pending();
      if (overBudget_) return;
    }
  }
}

void FolderWatcher::readable() {
  alignas(inotify_event) char buffer[64 * 1024];
  std::vector<fs::path> changed;
  auto note = [&changed](fs::path path) {
    if (std::find(changed.begin(), changed.end(), path) == changed.end())
      changed.push_back(std::move(path));
  };
  for (;;) {
    const ssize_t got = ::read(fd_.get(), buffer, sizeof buffer);
    if (got == -1 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t offset = 0; offset < got;) {
      inotify_event event{};
      std::memcpy(&event, buffer + offset, sizeof event);
      const char* name = buffer + offset + sizeof(inotify_event);
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
      if ((event.mask & IN_Q_OVERFLOW) != 0) {
        note(root_);
        continue;
      }
      auto folder = folders_.find(event.wd);
      if (folder == folders_.end()) continue;
      if ((event.mask & IN_IGNORED) != 0) {
        folders_.erase(folder);
        continue;
      }
      const fs::path base = folder->second;
      if (event.len == 0 || name[0] == '\0') {
        note(base);
        continue;
      }
      fs::path path = base / std::string(name, ::strnlen(name, event.len));
      if (options_.recursive && (event.mask & IN_ISDIR) != 0 &&
          (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0 &&
          (!options_.descend || options_.descend(path)) && add(path)) {
        // Whatever was made inside before the watch existed is joined too.
        addTree(path);
      }
      note(std::move(path));
    }
  }
  if (!changed.empty() && handler_) handler_(changed);
}

}  // namespace tobrisk
