#include "SessionStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "FileIO.h"
#include "OrderedJSON.h"
#include "Text.h"
#include "TobriskPaths.h"
#include "platform/ChangeNotifier.h"
#include "platform/UniqueFd.h"

namespace tobrisk::SessionStore {

namespace fs = std::filesystem;

namespace {

// A lock file that `remove` unlinked while we waited is replaced this many times before giving up.
constexpr int maxLockAttempts = 100;

[[noreturn]] void writeError(int error) { throwErrno("Could not write the session record", error); }

int openRetrying(const char* path, int flags, mode_t mode = 0) {
  for (;;) {
    int fd = ::open(path, flags, mode);
    if (fd != -1 || errno != EINTR) return fd;
  }
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The exclusive lock on a record's lock file. `remove` may unlink the lock file while another
// writer waits on it; a lock on an unlinked file excludes nobody, so after locking we make sure
// the path still names the file we hold, and start over when it does not.
UniqueFd lockRecord(const fs::path& lockPath) {
  for (int attempt = 0; attempt < maxLockAttempts; ++attempt) {
    UniqueFd fd(openRetrying(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600));
    if (!fd) writeError(errno);
    while (::flock(fd.get(), LOCK_EX) == -1) {
      if (errno != EINTR) throwErrno("Could not lock the session record", errno);
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd.get(), &held) == -1) writeError(errno);
    if (::stat(lockPath.c_str(), &named) == -1 || !sameFile(held, named)) continue;
    // open's mode passes through the umask; the lock file must stay usable and private.
    if ((held.st_mode & 07777) != 0600) (void)::fchmod(fd.get(), 0600);
    return fd;
  }
  throw Error("Could not lock the session record: its lock file keeps being replaced.");
}

// One parse serves the schema check and the decoding.
LoadResult classify(std::string_view bytes, const fs::path& location) {
  JSONValue document;
  try {
    document = OrderedJSON::parse(bytes);
  } catch (const std::exception&) {
    return LoadResult::corrupt(location);
  }
  if (const JSONValue* version = document["schemaVersion"]) {
    std::optional<std::int64_t> value = version->integerValue();
    if (value && *value != SessionRecord::currentSchema) return LoadResult::unsupported(location);
  }
  try {
    return LoadResult::ok(location, recordFromJSON(document));
  } catch (const std::exception&) {
    return LoadResult::corrupt(location);
  }
}

std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

LoadCache::Entry entryFor(const struct stat& info, LoadResult result) {
  return {nanoseconds(info.st_mtim), static_cast<std::uintmax_t>(info.st_size),
          static_cast<std::uint64_t>(info.st_ino), std::move(result)};
}

// Reads one listed entry relative to the folder. The key of the cache entry is what fstat says of
// the file actually read, so a file replaced between listing and reading is read again next time.
LoadCache::Entry loadEntry(int folderFd, const char* name, const fs::path& location) {
  UniqueFd fd(::openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) == -1)
    return {INT64_MIN, 0, 0, LoadResult::corrupt(location)};  // the most distant past
  if (!S_ISREG(info.st_mode) || static_cast<std::uintmax_t>(info.st_size) > maxFileSize)
    return entryFor(info, LoadResult::corrupt(location));
  std::string bytes = FileIO::readAll(fd.get(), maxFileSize + 1);
  if (bytes.size() > maxFileSize) return entryFor(info, LoadResult::corrupt(location));
  return entryFor(info, classify(bytes, location));
}

}  // namespace

LoadResult LoadResult::ok(fs::path location, SessionRecord record) {
  return {Kind::ok, std::move(location), std::move(record)};
}
LoadResult LoadResult::unsupported(fs::path location) {
  return {Kind::unsupported, std::move(location), std::nullopt};
}
LoadResult LoadResult::corrupt(fs::path location) {
  return {Kind::corrupt, std::move(location), std::nullopt};
}

fs::path fileURL(Source source, std::string_view sessionID, const fs::path& folder) {
  std::string name(rawValue(source));
  name += '-';
  const std::string id = Text::nfc(sessionID);
  for (std::string_view grapheme : Text::graphemes(id)) {
    if (grapheme == "-" || grapheme == "_") {
      name += grapheme;
      continue;
    }
    std::u32string scalars = Text::decode(grapheme.substr(0, 4));
    char32_t first = scalars.empty() ? U'\uFFFD' : scalars.front();
    if (Text::isAlphabetic(first) || Text::isNumeric(first)) {
      name += grapheme;
    } else {
      name += '_';
    }
  }
  name += ".json";
  return folder / name;
}

void update(Source source, std::string_view sessionID, const fs::path& folder,
            const Transform& transform) {
  TobriskPaths::ensureDirectory(folder);
  const fs::path location = fileURL(source, sessionID, folder);
  fs::path lockPath = location;
  lockPath += ".lock";
  UniqueFd lock = lockRecord(lockPath);

  std::optional<SessionRecord> current;
  if (std::optional<std::string> bytes = FileIO::readFile(location)) {
    LoadResult loaded = classify(*bytes, location);
    if (loaded.kind == LoadResult::Kind::ok) current = std::move(loaded.record);
  }
  transform(current);
  // The lock is released when `lock` closes, also when write throws.
  if (current) write(*current, location);
}

void write(const SessionRecord& record, const fs::path& location) {
  const std::string document = encodeRecord(record);
  fs::path temporary = location.parent_path() / ("." + location.filename().string() + "." +
                                                 std::to_string(::getpid()) + ".tmp");
  // O_NOFOLLOW: a link planted under the temporary name must not redirect the write.
  UniqueFd fd(openRetrying(temporary.c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  if (!fd) writeError(errno);
  auto fail = [&](int error) {
    fd.reset();
    ::unlink(temporary.c_str());
    writeError(error);
  };
  // A temporary file left by a killed writer with our process id may carry other bits.
  if (::fchmod(fd.get(), 0600) == -1) fail(errno);
  if (!FileIO::writeAll(fd.get(), document)) fail(errno);
  if (::close(fd.release()) == -1 && errno != EINTR) fail(errno);
  if (::rename(temporary.c_str(), location.c_str()) == -1) fail(errno);
}

LoadResult load(const fs::path& location) {
  std::optional<std::string> bytes = FileIO::readFile(location, maxFileSize);
  if (!bytes) return LoadResult::corrupt(location);
  return classify(*bytes, location);
}

std::vector<LoadResult> loadAll(const fs::path& folder, LoadCache& cache) {
  std::unordered_map<std::string, LoadCache::Entry> entries;
  std::vector<LoadResult> results;
  UniqueFd folderFd(openRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::unique_ptr<DIR, int (*)(DIR*)> listing(folderFd ? ::fdopendir(folderFd.get()) : nullptr,
                                              &::closedir);
  if (!listing) {
    cache.entries = std::move(entries);
    return results;
  }
  const int fd = folderFd.release();  // owned by the listing now
  // Names go into one buffer, NUL-terminated for fstatat; offsets, not views, since it grows.
  std::string buffer;
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // offset, length
  while (const dirent* entry = ::readdir(listing.get())) {
    std::string_view name = entry->d_name;
    if (name.empty() || name.front() == '.') continue;
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.substr(dot + 1) != "json") continue;
    spans.emplace_back(buffer.size(), name.size());
    buffer.append(name).push_back('\0');
  }
  std::vector<std::string_view> names;
  names.reserve(spans.size());
  for (auto [offset, length] : spans) names.emplace_back(buffer.data() + offset, length);
  std::sort(names.begin(), names.end());

  // The key is the text of folder / name, built in one buffer so that a cache hit allocates
  // nothing; hits move their node from the old map to the new one.
  std::string key = folder.native();
  if (!key.empty() && key.back() != '/') key += '/';
  const std::size_t prefix = key.size();
  entries.reserve(names.size());
  results.reserve(names.size());
  for (std::string_view name : names) {
    key.resize(prefix);
    key += name;
    struct stat info {};
    const bool listed = ::fstatat(fd, name.data(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    auto old = listed ? cache.entries.find(key) : cache.entries.end();
    if (old != cache.entries.end() && old->second.modified == nanoseconds(info.st_mtim) &&
        old->second.size == static_cast<std::uintmax_t>(info.st_size) &&
        old->second.inode == static_cast<std::uint64_t>(info.st_ino)) {
      auto node = cache.entries.extract(old);
      results.push_back(node.mapped().result);
      entries.insert(std::move(node));
      continue;
    }
    fs::path location(key);
    LoadCache::Entry fresh;
    if (listed &&
        (!S_ISREG(info.st_mode) || static_cast<std::uintmax_t>(info.st_size) > maxFileSize)) {
      // Never opened: a FIFO would block, a device could be endless, an over-long file is refused.
      fresh = entryFor(info, LoadResult::corrupt(std::move(location)));
    } else {
      fresh = loadEntry(fd, name.data(), location);
    }
    results.push_back(fresh.result);
    entries.insert_or_assign(key, std::move(fresh));
  }
  cache.entries = std::move(entries);
  return results;
}

std::vector<LoadResult> loadAll(const fs::path& folder) {
  LoadCache cache;
  return loadAll(folder, cache);
}

void remove(const SessionRecord& record, const fs::path& folder) {
  const fs::path location = fileURL(record.source, record.sessionID, folder);
  fs::path lockPath = location;
  lockPath += ".lock";
  // A writer holding the lock is changing the record right now, so it is not stale: leave it.
  // Otherwise hold the lock while unlinking, so a writer that waits on it finds the path gone
  // afterwards and starts over with a new lock file instead of sharing this one.
  UniqueFd lock(openRetrying(lockPath.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
  if (lock && ::flock(lock.get(), LOCK_EX | LOCK_NB) == -1 && errno == EWOULDBLOCK) return;
  ::unlink(location.c_str());
  ::unlink(lockPath.c_str());
}

void postChangeNotification() { ChangeNotifier::post(TobriskPaths::notifySocket()); }

}  // namespace tobrisk::SessionStore
