#include "session/SessionStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "foundation/FileIO.h"
#include "foundation/OrderedJSON.h"
#include "foundation/Sha256.h"
#include "foundation/Text.h"
#include "session/TobriskPaths.h"
#include "platform/ChangeNotifier.h"
#include "foundation/UniqueFd.h"

namespace tobrisk::SessionStore {

namespace fs = std::filesystem;

namespace {

// The longest record file name kept as it is: with ".lock", or "." and ".{pid}.tmp" (a pid has
// at most 7 digits), it still fits the file system's 255 bytes.
constexpr std::size_t maxKeptNameBytes = 255 - 13;
constexpr std::string_view jsonSuffix = ".json";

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

// A file we may change: a regular file of ours that no other name shares.
bool isPrivateFile(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1;
}

int openAtRetrying(int folder, const char* name, int flags, mode_t mode = 0) {
  for (;;) {
    int fd = ::openat(folder, name, flags, mode);
    if (fd != -1 || errno != EINTR) return fd;
  }
}

// The record folder, made (0700) when missing. Every step of an update works relative to it, so
// the path is walked once, not once per call.
UniqueFd openFolder(const fs::path& folder) {
  constexpr int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  UniqueFd fd(openRetrying(folder.c_str(), flags));
  if (!fd && (errno == ENOENT || errno == ENOTDIR)) {
    TobriskPaths::ensureDirectory(folder);
    fd.reset(openRetrying(folder.c_str(), flags));
  }
  if (!fd) writeError(errno);
  return fd;
}

// The exclusive lock on a record's lock file. `remove` may unlink the lock file while another
// writer waits on it; a lock on an unlinked file excludes nobody, so after locking we make sure
// the name still stands for the file we hold, and start over when it does not.
UniqueFd lockRecord(int folder, const std::string& lockName) {
  for (int attempt = 0; attempt < maxLockAttempts; ++attempt) {
    // O_NOFOLLOW and the checks below: a link or a hard link planted at the lock's name must not
    // make us create, lock or chmod a file elsewhere (~/.bashrc).
    UniqueFd fd(openAtRetrying(folder, lockName.c_str(),
                               O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                               0600));
    if (!fd) writeError(errno);
    struct stat held {};
    if (::fstat(fd.get(), &held) == -1) writeError(errno);
    if (!isPrivateFile(held))
      throw Error("Could not lock the session record: its lock file is not a file of our own.");
    while (::flock(fd.get(), LOCK_EX) == -1) {
      if (errno != EINTR) throwErrno("Could not lock the session record", errno);
    }
    struct stat named {};
    if (::fstatat(folder, lockName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == -1 ||
        !sameFile(held, named))
      continue;
    // open's mode passes through the umask; the lock file must stay usable and private.
    if ((held.st_mode & 07777) != 0600) (void)::fchmod(fd.get(), 0600);
    return fd;
  }
  throw Error("Could not lock the session record: its lock file keeps being replaced.");
}

// All of an open record file whose fstat gave `size`; nothing on a read error or past
// maxFileSize. A read that ends at that size is taken as the end: files of the store are
// replaced, never grown in place, so the read that would only confirm it is spared.
std::optional<std::string> readRecord(int fd, std::size_t size) {
  if (size > maxFileSize) return std::nullopt;
  std::string data(size + 1, '\0');  // one more: a file that grew shows
  std::size_t filled = 0;
  for (;;) {
    if (filled == data.size()) {
      if (filled > maxFileSize) return std::nullopt;
      data.resize(std::min(2 * filled, std::size_t{maxFileSize} + 1));
    }
    const ssize_t got = ::read(fd, data.data() + filled, data.size() - filled);
    if (got == -1 && errno == EINTR) continue;
    if (got == -1) return std::nullopt;
    filled += static_cast<std::size_t>(got);
    if (got == 0 || filled == size) break;
  }
  data.resize(filled);
  return data;
}

// The bytes of a record file in folder: nothing when it is not a regular file or too large.
std::optional<std::string> readRecordFile(int folder, const char* name) {
  UniqueFd fd(
      openAtRetrying(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) == -1 || !S_ISREG(info.st_mode)) return std::nullopt;
  return readRecord(fd.get(), static_cast<std::size_t>(info.st_size));
}

// The text cut on a character boundary to fewer than `bytes` bytes, followed by "…".
std::string cutText(std::string_view text, std::size_t bytes) {
  std::size_t end = std::min(bytes, text.size());
  while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  std::vector<std::string_view> characters = Text::graphemes(text.substr(0, end));
  // The last cluster before the cut may go on after it.
  if (end < text.size() && !characters.empty()) characters.pop_back();
  const std::size_t keep = characters.empty()
                               ? 0
                               : static_cast<std::size_t>(characters.back().data() +
                                                          characters.back().size() - text.data());
  return std::string(text.substr(0, keep)) + "\u2026";
}

// The record's document, made to fit maxFileSize: a document the reader refuses would hide the
// session for good. Texts that come from the agent or the terminal (a huge tool name, working
// folder or variable) are cut, longest first, by half at a time; the session id is never cut,
// since it names the file: a record that does not fit without cutting it is not written.
std::string fittingDocument(const SessionRecord& original) {
  std::string document = encodeRecord(original);
  if (document.size() <= maxFileSize) return document;
  SessionRecord record = original;
  std::vector<std::string*> texts = {&record.cwd};
  for (std::optional<std::string>* field :
       {&record.tool, &record.summary, &record.title, &record.lastEvent, &record.detail,
        &record.logPath, &record.openURL, &record.container, &record.composeProject, &record.webURL,
        &record.host.termProgram, &record.host.termSessionID, &record.host.itermSessionID,
        &record.host.tty, &record.host.bundleID}) {
    if (*field) texts.push_back(&**field);
  }
  constexpr std::size_t shortest = 64;  // never cut below this: the id alone is then too long
  for (;;) {
    std::string* longest = *std::max_element(
        texts.begin(), texts.end(), [](auto* a, auto* b) { return a->size() < b->size(); });
    if (longest->size() <= shortest)
      throw Error("Could not write the session record: its session id is too long.");
    *longest = cutText(*longest, std::min<std::size_t>(longest->size() / 2, maxFileSize));
    document = encodeRecord(record);
    if (document.size() <= maxFileSize) return document;
  }
}

// write() relative to the record's folder.
void writeAt(int folder, const SessionRecord& record, const std::string& name) {
  const std::string document = fittingDocument(record);
  std::string temporary = ".";
  temporary += name;
  temporary += '.';
  temporary += std::to_string(::getpid());
  temporary += ".tmp";
  // O_NOFOLLOW and O_EXCL: neither a link nor a hard link planted under the temporary name may
  // redirect or truncate another file. A leftover of a killed writer with our pid is removed once.
  constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  UniqueFd fd(openAtRetrying(folder, temporary.c_str(), flags, 0600));
  if (!fd && errno == EEXIST && ::unlinkat(folder, temporary.c_str(), 0) == 0)
    fd.reset(openAtRetrying(folder, temporary.c_str(), flags, 0600));
  if (!fd) writeError(errno);
  auto fail = [&](int error) {
    fd.reset();
    ::unlinkat(folder, temporary.c_str(), 0);
    writeError(error);
  };
  // A temporary file left by a killed writer with our process id may carry other bits.
  if (::fchmod(fd.get(), 0600) == -1) fail(errno);
  if (!FileIO::writeAll(fd.get(), document)) fail(errno);
  if (::close(fd.release()) == -1 && errno != EINTR) fail(errno);
  // Over an existing file, the new one is exchanged into place and the old one unlinked: a plain
  // rename over a file makes ext4 (auto_da_alloc) start writing the new data out at once, which
  // costs a quarter of a millisecond and far more while the disk is busy. Readers still see a
  // whole document at every moment. Without a file to exchange with, or where the file system
  // cannot exchange, a plain rename.
  auto exchange = [&] {
    return ::renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_EXCHANGE) == 0;
  };
  if (exchange()) {
    if (::unlinkat(folder, temporary.c_str(), 0) == 0 || errno != EISDIR) return;
    // A folder stood at the record's name, which a rename refuses: put it back and fail alike.
    if (exchange()) fail(EISDIR);
    writeError(EISDIR);
  }
  if (::renameat(folder, temporary.c_str(), folder, name.c_str()) == -1) fail(errno);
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

// How far in the past a folder's times must lie when it is listed for the listing to be trusted
// later: well beyond a clock tick for nanosecond times; beyond FAT's two seconds for whole seconds.
constexpr std::int64_t fineTimeMargin = 50'000'000;
constexpr std::int64_t wholeSecondMargin = 3'000'000'000;

std::int64_t realTimeNow() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds(now);
}

// A change after `listedAt` gets a time later than any time this far before it, so a folder or
// file whose times are still the same cannot have changed since.
bool timesSettled(const struct stat& info, std::int64_t listedAt) {
  const bool wholeSeconds = info.st_mtim.tv_nsec == 0 && info.st_ctim.tv_nsec == 0;
  const std::int64_t latest = std::max(nanoseconds(info.st_mtim), nanoseconds(info.st_ctim));
  return latest < listedAt - (wholeSeconds ? wholeSecondMargin : fineTimeMargin);
}

using SharedResult = std::shared_ptr<const LoadResult>;

// The cache entry for a file as fstat saw it. A file whose times were not safely past when it was
// seen may share them with a change in the same clock tick, and a freed inode is reused at once,
// so the next write of the same size can look identical: such an entry gets the most distant past
// as its time and is read again on the next pass.
LoadCache::Entry entryFor(const struct stat& info, LoadResult result, std::int64_t listedAt) {
  const std::int64_t modified =
      timesSettled(info, listedAt) ? nanoseconds(info.st_mtim) : INT64_MIN;
  return {modified, static_cast<std::uintmax_t>(info.st_size),
          static_cast<std::uint64_t>(info.st_ino),
          std::make_shared<const LoadResult>(std::move(result))};
}

// Reads one listed entry relative to the folder. The key of the cache entry is what fstat says of
// the file actually read, so a file replaced between listing and reading is read again next time.
LoadCache::Entry loadEntry(int folderFd, const char* name, const fs::path& location,
                           std::int64_t listedAt) {
  UniqueFd fd(::openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) == -1)  // the most distant past
    return {INT64_MIN, 0, 0, std::make_shared<const LoadResult>(LoadResult::corrupt(location))};
  if (!S_ISREG(info.st_mode) || static_cast<std::uintmax_t>(info.st_size) > maxFileSize)
    return entryFor(info, LoadResult::corrupt(location), listedAt);
  const std::optional<std::string> bytes =
      readRecord(fd.get(), static_cast<std::size_t>(info.st_size));
  if (!bytes) return entryFor(info, LoadResult::corrupt(location), listedAt);
  return entryFor(info, classify(*bytes, location), listedAt);
}

bool unchanged(const LoadCache::Entry& entry, const struct stat& info) {
  return entry.modified == nanoseconds(info.st_mtim) &&
         entry.size == static_cast<std::uintmax_t>(info.st_size) &&
         entry.inode == static_cast<std::uint64_t>(info.st_ino);
}

// The entry for a listed name that is not known unchanged: read (or, when it is no regular file
// or too large, corrupt unread). A result equal to the one known before is that one, shared.
LoadCache::Entry freshEntry(int folderFd, const char* name, const std::string& key, bool listed,
                            const struct stat& info, const LoadCache::Entry* old,
                            std::int64_t listedAt) {
  LoadCache::Entry fresh;
  if (listed &&
      (!S_ISREG(info.st_mode) || static_cast<std::uintmax_t>(info.st_size) > maxFileSize)) {
    // Never opened: a FIFO would block, a device could be endless, an over-long file is refused.
    fresh = entryFor(info, LoadResult::corrupt(fs::path(key)), listedAt);
  } else {
    fresh = loadEntry(folderFd, name, fs::path(key), listedAt);
  }
  if (old != nullptr && old->result && *old->result == *fresh.result) fresh.result = old->result;
  return fresh;
}

// The pass's results as the cache's snapshot: the last one again when every result is the same.
std::shared_ptr<const Snapshot> publish(LoadCache& cache, std::vector<SharedResult> results) {
  if (cache.snapshot && cache.snapshot->results == results) return cache.snapshot;
  auto snapshot = std::make_shared<const Snapshot>(Snapshot{++cache.generation, std::move(results)});
  cache.snapshot = snapshot;
  return snapshot;
}

// What every pass takes for a record file: "*.json", not hidden.
bool isRecordName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && name.substr(dot + 1) == "json";
}

// More named files than this are read with a full pass: each named change moves the results.
constexpr std::size_t maxNamedFiles = 256;

// The last pass's results again, when the folder is provably as it was then.
std::shared_ptr<const Snapshot> unchangedListing(const fs::path& folder, const LoadCache& cache) {
  const std::optional<LoadCache::Listing>& listing = cache.listing;
  if (!listing || !cache.snapshot || listing->folder != folder.native() ||
      cache.snapshot->results.size() != cache.entries.size())
    return nullptr;
  struct stat info {};
  if (::stat(folder.c_str(), &info) == -1 || !S_ISDIR(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_dev) != listing->device ||
      static_cast<std::uint64_t>(info.st_ino) != listing->inode ||
      nanoseconds(info.st_mtim) != listing->modified ||
      nanoseconds(info.st_ctim) != listing->changed)
    return nullptr;
  return cache.snapshot;
}

std::string keyPrefix(const fs::path& folder) {
  std::string key = folder.native();
  if (!key.empty() && key.back() != '/') key += '/';
  return key;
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
  // Every character gives at least one byte of the name, and only a prefix of a name longer than
  // maxKeptNameBytes is kept: the characters after that are not looked at.
  for (std::string_view grapheme :
       Text::graphemes(Text::prefixGraphemes(id, maxKeptNameBytes + 1))) {
    if (grapheme == "-" || grapheme == "_") {
      name += grapheme;
      continue;
    }
    std::u32string scalars = Text::decode(grapheme.substr(0, 4));
    char32_t first = scalars.empty() ? U'\uFFFD' : scalars.front();
    // A prepended letter (U+0D4E, ...) joins the next character into its cluster, "/" included:
    // such a cluster must not carry a slash into the name.
    const bool slash = grapheme.find('/') != std::string_view::npos;
    if (!slash && (Text::isAlphabetic(first) || Text::isNumeric(first))) {
      name += grapheme;
    } else {
      name += '_';
    }
  }
  if (name.size() + jsonSuffix.size() > maxKeptNameBytes) {
    // Too long for the file system once ".lock" or the temporary's ".{pid}.tmp" is added: a
    // prefix of the name (whole characters) and the hash of the whole id keep it unique and
    // stable. The dot cannot appear in a kept name, so no kept name is ever one of these.
    const std::string hash = Sha256::hex(id).substr(0, 32);
    const std::size_t room = maxKeptNameBytes - jsonSuffix.size() - hash.size() - 1;
    std::size_t end = room;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    // The last cluster before the cut may go on past it.
    std::vector<std::string_view> clusters = Text::graphemes(std::string_view(name).substr(0, end));
    if (!clusters.empty()) end = static_cast<std::size_t>(clusters.back().data() - name.data());
    name.resize(end);
    name += '.';
    name += hash;
  }
  name += jsonSuffix;
  return folder / name;
}

void update(Source source, std::string_view sessionID, const fs::path& folder,
            const Transform& transform) {
  const fs::path location = fileURL(source, sessionID, folder);
  const std::string name = location.filename().native();
  const UniqueFd folderFd = openFolder(folder);
  // The lock is released when `lock` closes, also when the write throws.
  const UniqueFd lock = lockRecord(folderFd.get(), name + ".lock");

  std::optional<SessionRecord> current;
  if (std::optional<std::string> bytes = readRecordFile(folderFd.get(), name.c_str())) {
    LoadResult loaded = classify(*bytes, location);
    if (loaded.kind == LoadResult::Kind::ok) current = std::move(loaded.record);
  }
  transform(current);
  if (current) writeAt(folderFd.get(), *current, name);
}

void write(const SessionRecord& record, const fs::path& location) {
  const fs::path parent = location.has_parent_path() ? location.parent_path() : fs::path(".");
  UniqueFd folder(openRetrying(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) writeError(errno);
  writeAt(folder.get(), record, location.filename().native());
}

LoadResult load(const fs::path& location) {
  std::optional<std::string> bytes = FileIO::readFile(location, maxFileSize);
  if (!bytes) return LoadResult::corrupt(location);
  return classify(*bytes, location);
}

std::shared_ptr<const Snapshot> loadSnapshot(const fs::path& folder, LoadCache& cache) {
  if (std::shared_ptr<const Snapshot> unchanged = unchangedListing(folder, cache)) return unchanged;
  std::unordered_map<std::string, LoadCache::Entry> entries;
  std::vector<SharedResult> results;
  cache.listing.reset();
  cache.folder.clear();
  cache.unsettled.clear();
  // Read before the folder's times: whatever changes after them leaves a later time.
  const std::int64_t listedAt = realTimeNow();
  UniqueFd folderFd(openRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat folderInfo {};
  const bool folderKnown = folderFd && ::fstat(folderFd.get(), &folderInfo) == 0;
  std::unique_ptr<DIR, int (*)(DIR*)> listing(folderFd ? ::fdopendir(folderFd.get()) : nullptr,
                                              &::closedir);
  if (!listing) {
    cache.entries = std::move(entries);
    return publish(cache, std::move(results));
  }
  const int fd = folderFd.release();  // owned by the listing now
  // Names go into one buffer, NUL-terminated for fstatat; offsets, not views, since it grows.
  std::string buffer;
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // offset, length
  while (const dirent* entry = ::readdir(listing.get())) {
    std::string_view name = entry->d_name;
    if (!isRecordName(name)) continue;
    spans.emplace_back(buffer.size(), name.size());
    buffer.append(name).push_back('\0');
  }
  std::vector<std::string_view> names;
  names.reserve(spans.size());
  for (auto [offset, length] : spans) names.emplace_back(buffer.data() + offset, length);
  std::sort(names.begin(), names.end());

  // The key is the text of folder / name, built in one buffer so that a cache hit allocates
  // nothing; hits move their node from the old map to the new one.
  std::string key = keyPrefix(folder);
  const std::size_t prefix = key.size();
  entries.reserve(names.size());
  results.reserve(names.size());
  bool settled = folderKnown && timesSettled(folderInfo, listedAt);
  for (std::string_view name : names) {
    key.resize(prefix);
    key += name;
    struct stat info {};
    const bool listed = ::fstatat(fd, name.data(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    auto old = cache.entries.find(key);
    if (listed && old != cache.entries.end() && unchanged(old->second, info)) {
      auto node = cache.entries.extract(old);
      results.push_back(node.mapped().result);
      entries.insert(std::move(node));
      continue;
    }
    LoadCache::Entry fresh =
        freshEntry(fd, name.data(), key, listed, info,
                   old != cache.entries.end() ? &old->second : nullptr, listedAt);
    // A file that could not be opened, or was too recent to trust, is tried again next pass.
    if (fresh.modified == INT64_MIN) {
      settled = false;
      cache.unsettled.emplace_back(name);
    }
    results.push_back(fresh.result);
    entries.insert_or_assign(key, std::move(fresh));
  }
  cache.entries = std::move(entries);
  if (folderKnown) {
    cache.folder = folder.native();
    cache.device = static_cast<std::uint64_t>(folderInfo.st_dev);
    cache.inode = static_cast<std::uint64_t>(folderInfo.st_ino);
  }
  if (settled) {
    cache.listing = LoadCache::Listing{folder.native(),
                                       static_cast<std::uint64_t>(folderInfo.st_dev),
                                       static_cast<std::uint64_t>(folderInfo.st_ino),
                                       nanoseconds(folderInfo.st_mtim),
                                       nanoseconds(folderInfo.st_ctim)};
  }
  return publish(cache, std::move(results));
}

std::shared_ptr<const Snapshot> loadSnapshot(const fs::path& folder, LoadCache& cache,
                                             const std::vector<std::string>& changedNames) {
  if (!cache.snapshot || cache.folder.empty() || cache.folder != folder.native())
    return loadSnapshot(folder, cache);
  std::vector<std::string> names = cache.unsettled;
  for (const std::string& name : changedNames) {
    if (isRecordName(name) && name.find('/') == std::string::npos &&
        name.find('\0') == std::string::npos)
      names.push_back(name);
  }
  if (names.empty()) return cache.snapshot;
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  if (names.size() > maxNamedFiles) return loadSnapshot(folder, cache);

  const std::int64_t listedAt = realTimeNow();
  const UniqueFd fd(openRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat folderInfo {};
  if (!fd || ::fstat(fd.get(), &folderInfo) == -1 ||
      static_cast<std::uint64_t>(folderInfo.st_dev) != cache.device ||
      static_cast<std::uint64_t>(folderInfo.st_ino) != cache.inode)
    return loadSnapshot(folder, cache);

  // Each named file as it is now: its new result, or none when it is gone.
  std::vector<std::pair<std::string, SharedResult>> changes;
  cache.unsettled.clear();
  std::string key = keyPrefix(folder);
  const std::size_t prefix = key.size();
  for (const std::string& name : names) {
    key.resize(prefix);
    key += name;
    struct stat info {};
    const bool listed = ::fstatat(fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    const bool gone = !listed && errno == ENOENT;
    auto old = cache.entries.find(key);
    if (gone) {
      if (old != cache.entries.end()) {
        cache.entries.erase(old);
        changes.emplace_back(key, nullptr);
      }
      continue;
    }
    if (listed && old != cache.entries.end() && unchanged(old->second, info)) continue;
    LoadCache::Entry fresh =
        freshEntry(fd.get(), name.c_str(), key, listed, info,
                   old != cache.entries.end() ? &old->second : nullptr, listedAt);
    if (fresh.modified == INT64_MIN) cache.unsettled.push_back(name);
    if (old == cache.entries.end() || old->second.result != fresh.result)
      changes.emplace_back(key, fresh.result);
    cache.entries.insert_or_assign(key, std::move(fresh));
  }
  // A settled listing vouches for every file; one read too recently it cannot vouch for.
  if (!cache.unsettled.empty()) cache.listing.reset();
  if (changes.empty()) return cache.snapshot;

  // The results are in name order, and every location is the folder's prefix and a name.
  std::vector<SharedResult> results = cache.snapshot->results;
  for (auto& [changedKey, result] : changes) {
    auto at = std::lower_bound(results.begin(), results.end(), changedKey,
                               [](const SharedResult& r, const std::string& k) {
                                 return r->location.native() < k;
                               });
    const bool here = at != results.end() && (*at)->location.native() == changedKey;
    if (!result) {
      if (here) results.erase(at);
    } else if (here) {
      *at = std::move(result);
    } else {
      results.insert(at, std::move(result));
    }
  }
  return publish(cache, std::move(results));
}

std::vector<LoadResult> loadAll(const fs::path& folder, LoadCache& cache) {
  const std::shared_ptr<const Snapshot> snapshot = loadSnapshot(folder, cache);
  std::vector<LoadResult> results;
  results.reserve(snapshot->results.size());
  for (const SharedResult& result : snapshot->results) results.push_back(*result);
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
  UniqueFd lock(
      openRetrying(lockPath.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (lock && ::flock(lock.get(), LOCK_EX | LOCK_NB) == -1 && errno == EWOULDBLOCK) return;
  ::unlink(location.c_str());
  ::unlink(lockPath.c_str());
}

void removeLeftovers(const fs::path& folder, double now, double maxAge) {
  UniqueFd folderFd(openRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::unique_ptr<DIR, int (*)(DIR*)> listing(folderFd ? ::fdopendir(folderFd.get()) : nullptr,
                                              &::closedir);
  if (!listing) return;
  const int fd = folderFd.release();  // owned by the listing now
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing.get())) {
    std::string_view name = entry->d_name;
    const bool temporary = name.starts_with('.') && name.ends_with(".tmp");
    if (temporary || name.ends_with(".json.lock")) names.emplace_back(name);
  }
  const auto cutoff = static_cast<std::int64_t>((now - maxAge) * 1e9);
  for (const std::string& name : names) {
    struct stat info {};
    if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == -1 ||
        nanoseconds(info.st_mtim) >= cutoff)
      continue;
    if (name.starts_with('.')) {
      ::unlinkat(fd, name.c_str(), 0);
      continue;
    }
    const std::string record = name.substr(0, name.size() - 5);  // without ".lock"
    struct stat recordInfo {};
    if (::fstatat(fd, record.c_str(), &recordInfo, AT_SYMLINK_NOFOLLOW) == 0) continue;
    UniqueFd lock(
        openAtRetrying(fd, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (lock && ::flock(lock.get(), LOCK_EX | LOCK_NB) == -1) continue;  // in use
    ::unlinkat(fd, name.c_str(), 0);
  }
}

void postChangeNotification() { ChangeNotifier::post(TobriskPaths::notifySocket()); }

}  // namespace tobrisk::SessionStore
