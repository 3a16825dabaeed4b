#include "activity/BuildLogs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "session/TobriskPaths.h"

namespace tobrisk::BuildLogs {

std::filesystem::path logURL(std::string_view id) {
  return TobriskPaths::logsDirectory() / (std::string(id) + ".log");
}

void prune(int days, std::size_t maxFiles) {
  double now = std::chrono::duration<double>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  prune(TobriskPaths::logsDirectory(), days, maxFiles, now);
}

void prune(const std::filesystem::path& folder, int days, std::size_t maxFiles, double now) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  struct Entry {
    std::string name;
    double modified;  // -infinity when unknown
  };
  std::vector<Entry> entries;
  while (const dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    // The extension is exactly "log"; a hidden ".log" has no extension.
    if (name.size() <= 4 || !name.ends_with(".log")) continue;
    struct stat info {};
    double modified = -std::numeric_limits<double>::infinity();
    if (::fstatat(::dirfd(dir), e->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
      modified = static_cast<double>(info.st_mtim.tv_sec) +
                 static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
    entries.push_back({std::string(name), modified});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.modified > b.modified; });
  double cutoff = now - static_cast<double>(days) * 86400.0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // unlinkat never removes a folder, and removes a link, not what it points to.
    if (i >= maxFiles || entries[i].modified < cutoff)
      ::unlinkat(::dirfd(dir), entries[i].name.c_str(), 0);
  }
  ::closedir(dir);
}

}  // namespace tobrisk::BuildLogs
