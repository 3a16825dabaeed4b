#include "platform/FolderWatcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <iterator>
#include <system_error>
#include <unordered_set>

namespace tobrisk {

namespace fs = std::filesystem;

static_assert(FolderWatcher::defaultEvents ==
              (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
               IN_DELETE_SELF | IN_MOVE_SELF));

std::unique_ptr<FolderWatcher> FolderWatcher::watch(MainLoop& loop, const fs::path& root,
                                                    Options options, Handler handler) {
  return watch(loop, std::vector<fs::path>{root}, std::move(options), std::move(handler));
}

std::unique_ptr<FolderWatcher> FolderWatcher::watch(MainLoop& loop,
                                                    const std::vector<fs::path>& roots,
                                                    Options options, Handler handler) {
  UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd) return nullptr;
  std::unique_ptr<FolderWatcher> watcher(
      new FolderWatcher(loop, std::move(fd), std::move(options), std::move(handler)));
  for (const fs::path& root : roots)
    if (watcher->add(root)) watcher->roots_.push_back(root);
  if (watcher->roots_.empty()) return nullptr;
  if (watcher->options_.recursive) watcher->addTrees(watcher->roots_);
  FolderWatcher* self = watcher.get();
  watcher->watch_ = loop.whenReadable(self->fd_.get(), [self] { self->readable(); });
  return watcher;
}

FolderWatcher::FolderWatcher(MainLoop& loop, UniqueFd fd, Options options, Handler handler)
    : loop_(loop), fd_(std::move(fd)), options_(std::move(options)), handler_(std::move(handler)) {}

FolderWatcher::~FolderWatcher() {
  watch_.cancel();
  quiet_.cancel();
}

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

void FolderWatcher::addTrees(std::vector<fs::path> folders) {
  std::deque<fs::path> pending(std::make_move_iterator(folders.begin()),
                               std::make_move_iterator(folders.end()));
  while (!pending.empty()) {
    const fs::path folder = std::move(pending.front());
    pending.pop_front();
    std::error_code error;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
      std::error_code kindError;
      if (!it->is_directory(kindError) || it->is_symlink(kindError)) continue;
      const fs::path& path = it->path();
      if (options_.descend && !options_.descend(path)) continue;
      if (!add(path)) {
        if (overBudget_) return;
        continue;
      }
      pending.push_back(path);
    }
  }
}

void FolderWatcher::readable() {
  alignas(inotify_event) char buffer[64 * 1024];
  std::vector<fs::path> changed;
  // A burst under a big tree has thousands of paths; repeats are found by a set.
  std::unordered_set<std::string> noted;
  auto note = [&changed, &noted](fs::path path) {
    if (noted.insert(path.native()).second) changed.push_back(std::move(path));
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
        for (const fs::path& root : roots_) note(root);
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
        addTrees({path});
      }
      note(std::move(path));
    }
  }
  if (!changed.empty()) gathered(std::move(changed));
}

void FolderWatcher::gathered(std::vector<fs::path> changed) {
  for (fs::path& path : changed)
    if (heldNames_.insert(path.native()).second) held_.push_back(std::move(path));
  // Within the latency of the last report the changes wait for its end.
  if (options_.latency <= 0 || !quiet_.pending()) deliver();
}

void FolderWatcher::deliver() {
  if (held_.empty()) return;
  std::vector<fs::path> changed = std::move(held_);
  held_.clear();
  heldNames_.clear();
  if (options_.latency > 0) quiet_ = loop_.after(options_.latency, [this] { deliver(); });
  // A copy, because the handler may end this watcher.
  Handler handler = handler_;
  if (handler) handler(changed);
}

}  // namespace tobrisk
