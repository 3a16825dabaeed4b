#include "installers/Backups.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

#include "foundation/AtomicFile.h"
#include "foundation/Error.h"
#include "foundation/FileIO.h"
#include "session/TobriskPaths.h"
#include "foundation/UniqueFd.h"

namespace tobrisk::Backups {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

std::string timeStamp(Clock::time_point now) {
  std::time_t seconds = Clock::to_time_t(now);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H%M%SZ", &utc);
  return text;
}

std::string group(std::string_view fileName) {
  fs::path name{std::string(fileName)};
  return name.stem().stem().string();
}

std::optional<fs::path> copyUnique(const fs::path& file, const fs::path& folder,
                                   std::string_view stem, std::string_view suffix) {
  std::optional<std::string> content = AtomicFile::read(file);
  if (!content) return std::nullopt;
  for (int counter = 0;; ++counter) {
    std::string name(stem);
    if (counter > 0) name += "-" + std::to_string(counter);
    name += suffix;
    const fs::path copy = folder / name;
    UniqueFd fd(::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
      // Any entry of that name, a link included, is an earlier backup or someone else's: skip it.
      if (errno == EEXIST && counter < 10000) continue;
      throwErrno("Couldn't back up " + file.string() + " to " + copy.string(), errno);
    }
    if (!FileIO::writeAll(fd.get(), *content) || ::fsync(fd.get()) == -1) {
      int error = errno;
      fd.reset();
      ::unlink(copy.c_str());
      throwErrno("Couldn't back up " + file.string() + " to " + copy.string(), error);
    }
    return copy;
  }
}

std::optional<fs::path> backup(const fs::path& file, std::string_view groupName,
                               const fs::path& folder, Clock::time_point now) {
  std::error_code error;
  if (!fs::exists(file, error)) return std::nullopt;
  TobriskPaths::ensureDirectory(folder);
  std::optional<fs::path> copy =
      copyUnique(file, folder, std::string(groupName) + "." + timeStamp(now), ".bak");
  if (copy) prune(folder, keepPerGroup, now);
  return copy;
}

namespace {

// {stamp}[-{counter}] of a backup name, as a pair that sorts in the order the backups were taken.
std::pair<std::string, long> nameOrder(const std::string& name) {
  std::string tail = fs::path(name).stem().extension().string();
  std::size_t dash = tail.rfind('-');
  if (dash != std::string::npos && dash + 1 < tail.size() &&
      tail.find_first_not_of("0123456789", dash + 1) == std::string::npos) {
    return {tail.substr(0, dash), std::strtol(tail.c_str() + dash + 1, nullptr, 10)};
  }
  return {tail, 0};
}

}  // namespace

void prune(const fs::path& folder, std::size_t keep, Clock::time_point now) {
  struct Item {
    std::string name;
    std::string group;
    Clock::time_point date;
  };
  std::vector<Item> items;
  {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (fs::path(name).extension() != ".bak") continue;
      struct stat info {};
      Clock::time_point date = Clock::time_point::min();
      if (::lstat((folder / name).c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) continue;
        date = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) +
            std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
      }
      items.push_back({name, group(name), date});
    }
    ::closedir(dir);
  }
  // Newest first. Backups taken within one clock tick share a time; their names still tell the
  // order: the time stamp, then the counter.
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.group != b.group) return a.group < b.group;
    if (a.date != b.date) return a.date > b.date;
    return nameOrder(a.name) > nameOrder(b.name);
  });
  const auto maxAge = std::chrono::seconds(maxAgeSeconds);
  std::size_t position = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i == 0 || items[i].group != items[i - 1].group) position = 0;
    const Item& item = items[i];
    bool tooOld = item.date == Clock::time_point::min() || now - item.date > maxAge;
    if (position >= keep || tooOld) ::unlink((folder / item.name).c_str());
    ++position;
  }
}

}  // namespace tobrisk::Backups
