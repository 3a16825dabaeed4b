#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "session/SessionRecord.h"

// Session records on disk, one file per record. Writers change a record only inside update(), under
// an exclusive flock on the record's ".lock" file, and every write is an atomic rename, so readers
// never lock and always see a whole document. No state of its own; the load cache is the caller's.
namespace tobrisk::SessionStore {

// Record files larger than this are never read.
inline constexpr std::uintmax_t maxFileSize = 262144;

// The outcome of reading one record file.
struct LoadResult {
  enum class Kind {
    ok,           // record holds the decoded record
    unsupported,  // a well-formed document whose schemaVersion is an integer other than 1
    corrupt,      // unreadable, not a regular file, larger than maxFileSize, or not a valid record
  };
  Kind kind = Kind::corrupt;
  std::filesystem::path location;
  std::optional<SessionRecord> record;  // present only for ok

  static LoadResult ok(std::filesystem::path location, SessionRecord record);
  static LoadResult unsupported(std::filesystem::path location);
  static LoadResult corrupt(std::filesystem::path location);

  bool operator==(const LoadResult&) const = default;
};

// One pass of loadAll: every record file's result in name order. Never changed once made, so the
// app holds it without copying; a pass that finds nothing changed hands back the same snapshot,
// and every other pass a new one with a higher generation.
struct Snapshot {
  std::uint64_t generation = 0;
  std::vector<std::shared_ptr<const LoadResult>> results;
};

// What loadAll last saw of each file. A file counts as unchanged only when its modification time
// (nanoseconds), size and inode all match: every write renames a new file into place, so a rewrite
// that keeps time and size still changes the inode. A file seen while its times were too recent to
// tell from a change in the same clock tick (whose freed inode the next write may reuse) is read
// again on the next pass.
struct LoadCache {
  struct Entry {
    std::int64_t modified = 0;  // nanoseconds since 1970
    std::uintmax_t size = 0;
    std::uint64_t inode = 0;
    std::shared_ptr<const LoadResult> result;  // shared with the snapshots that hold it
  };
  // Keyed by the file's path as text. Replaced on every loadAll, so vanished files leave it.
  std::unordered_map<std::string, Entry> entries;

  // The folder as it was when last listed. Every write and removal renames or unlinks in the
  // folder, which changes its modification time, so while the folder's identity and times stay as
  // they were, its listing and every file in it are as they were too. File times are coarse (a
  // clock tick, or seconds on some file systems), so a listing is kept only when the folder's
  // times were already safely in the past then (as git does for its index) and every file could
  // be read.
  struct Listing {
    std::string folder;  // the path as given to loadAll
    std::uint64_t device = 0, inode = 0;
    std::int64_t modified = 0, changed = 0;  // nanoseconds since 1970
  };
  std::optional<Listing> listing;

  // The last pass's results, and the folder it listed whole (path, device, inode; empty when it
  // could not be listed): a pass over named files builds on them.
  std::shared_ptr<const Snapshot> snapshot;
  std::string folder;
  std::uint64_t device = 0, inode = 0;
  // Names of the files to read again on the next pass whatever it is told: read while their
  // times were too recent, or not openable.
  std::vector<std::string> unsettled;
  std::uint64_t generation = 0;
};

// {folder}/{source}-{id}.json, where id is the session id after NFC, grapheme by grapheme: kept
// when the first scalar is Alphabetic or numeric and it holds no "/", or the grapheme is "-" or
// "_"; else "_". Pure.
std::filesystem::path fileURL(Source source, std::string_view sessionID,
                              const std::filesystem::path& folder);

// Receives the current record (absent when none, unreadable, invalid or of another schema) and may
// create, change or leave it absent. It must not throw.
using Transform = std::function<void(std::optional<SessionRecord>&)>;

// Read-transform-write of one record under its exclusive lock: creates the folder (0700) and the
// lock file (0600) as needed, then writes the record present after the transform; when none is
// present nothing is written. Two updates of one record never interleave, across processes or
// within one. Throws tobrisk::Error when the folder or lock file cannot be made, the lock cannot
// be taken, or the write fails; the record file is then unchanged.
void update(Source source, std::string_view sessionID, const std::filesystem::path& folder,
            const Transform& transform);

// Writes one record to one location atomically through .{name}.{pid}.tmp (mode 0600), which then
// takes the place of the file there (exchanged with it, the old file unlinked) or is renamed to it.
// Throws tobrisk::Error on failure, leaving the location as it was and no temporary file behind.
// Only update calls it, under the lock.
void write(const SessionRecord& record, const std::filesystem::path& location);

// Reads one file; never throws, never blocks on a FIFO.
LoadResult load(const std::filesystem::path& location);

// Every record file of the folder ("*.json", not starting with "."), in name order. Files whose
// time, size and inode match the cache are not opened; their earlier result is shared, and when
// the folder itself is unchanged since a settled listing it is not even listed again (a file
// rewritten in place, not renamed, is then seen only once the folder changes). Entries that are
// not regular files are corrupt without being opened. A folder that cannot be listed gives an
// empty list and an empty cache. Never throws.
std::shared_ptr<const Snapshot> loadSnapshot(const std::filesystem::path& folder, LoadCache& cache);
// The same after a change the caller has been told of: only the named entries of the folder
// (file names, as inotify gives them) and the cache's unsettled ones are looked at, the rest
// stands as the last pass left it. The caller vouches that nothing else in the folder changed
// since that pass (a watch on it that lost no event). A full pass instead when the cache holds no
// pass of this folder, the folder is another one now, or many files are named.
std::shared_ptr<const Snapshot> loadSnapshot(const std::filesystem::path& folder, LoadCache& cache,
                                             const std::vector<std::string>& changedNames);
// loadSnapshot's results, copied.
std::vector<LoadResult> loadAll(const std::filesystem::path& folder, LoadCache& cache);
std::vector<LoadResult> loadAll(const std::filesystem::path& folder);

// Deletes the record's file and then its lock file; takes no lock, ignores every failure.
void remove(const SessionRecord& record, const std::filesystem::path& folder);

// Deletes what writers leave behind in the folder once it is older than `maxAge` seconds at `now`
// (seconds since 1970): temporary files of killed writers (".*.tmp") and lock files whose record
// does not exist (events that never made a record). A lock file is deleted only while we hold its
// lock, so a writer that holds or waits on it is not disturbed. Ignores every failure.
void removeLeftovers(const std::filesystem::path& folder, double now, double maxAge);

// Announces that records changed (one datagram to TobriskPaths::notifySocket()); reports nothing.
void postChangeNotification();

}  // namespace tobrisk::SessionStore
