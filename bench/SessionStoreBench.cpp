// SessionStore::loadAll as the app runs it (loadSnapshot with a kept cache): over 1,000 and 10,000
// unchanged records (the app's every tick) the goal is under 1 ms and 4 ms per pass with no record
// file opened; with one record changed and named by the folder watcher, under 1 ms and 5 ms. Opens are counted by interposing open and
// openat in this executable: the library is linked in statically, so its calls land here first.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "session/SessionStore.h"

namespace {

std::atomic<long> filesOpened{0};

int countedOpenAt(int folder, const char* path, int flags, mode_t mode) {
  if ((flags & O_DIRECTORY) == 0) filesOpened.fetch_add(1, std::memory_order_relaxed);
  return static_cast<int>(::syscall(SYS_openat, folder, path, flags, mode));
}

mode_t modeArgument(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" {
int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  return countedOpenAt(AT_FDCWD, path, flags, mode);
}
int openat(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  return countedOpenAt(folder, path, flags, mode);
}
int open64(const char* path, int flags, ...) __attribute__((alias("open")));
int openat64(int folder, const char* path, int flags, ...) __attribute__((alias("openat")));
}

namespace {

namespace fs = std::filesystem;
using tobrisk::SessionRecord;
using tobrisk::Source;
namespace SessionStore = tobrisk::SessionStore;

// User and kernel time apart: the kernel's share (listing, fstatat) is the floor no cache removes.
struct CpuTimes {
  double user = 0, system = 0;
};

CpuTimes cpuTimes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

void reportCpuTimes(benchmark::State& state, const CpuTimes& before, const CpuTimes& after) {
  const double passes = static_cast<double>(state.iterations());
  if (passes == 0) return;
  state.counters["user_us"] = (after.user - before.user) * 1e6 / passes;
  state.counters["kernel_us"] = (after.system - before.system) * 1e6 / passes;
}

class Folder {
 public:
  explicit Folder(int records) {
    std::string templ = (fs::temp_directory_path() / "tobrisk-bench-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    path_ = templ;
    for (int i = 0; i < records; ++i) {
      const std::string id = "session-" + std::to_string(i);
      SessionStore::update(Source::claude, id, path_, [&](std::optional<SessionRecord>& r) {
        r = SessionRecord(Source::claude, id, "/home/user/work/project-" + std::to_string(i),
                          1700000000.0 + i);
        r->title = "Refactor the session store";
        r->summary = "src/SessionStore.cpp";
        r->pid = 10000 + i;
        r->pidStartTime = 1699999000.123456;
      });
    }
    // A cache trusts a file only once its times lie safely in the past.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void BM_LoadAllUnchangedWithCache(benchmark::State& state) {
  Folder folder(static_cast<int>(state.range(0)));
  SessionStore::LoadCache cache;
  if (SessionStore::loadSnapshot(folder.path(), cache)->results.size() !=
      static_cast<std::size_t>(state.range(0)))
    state.SkipWithError("setup failed");
  filesOpened = 0;
  const CpuTimes before = cpuTimes();
  for (auto _ : state) benchmark::DoNotOptimize(SessionStore::loadSnapshot(folder.path(), cache));
  const CpuTimes after = cpuTimes();
  const long opened = filesOpened.load();
  state.counters["files_opened"] = static_cast<double>(opened);
  reportCpuTimes(state, before, after);
  if (opened != 0) state.SkipWithError("a pass over unchanged records opened a file");
}
BENCHMARK(BM_LoadAllUnchangedWithCache)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The copying form, for comparison: every result copied out of the snapshot.
void BM_LoadAllUnchangedCopied(benchmark::State& state) {
  Folder folder(static_cast<int>(state.range(0)));
  SessionStore::LoadCache cache;
  SessionStore::loadAll(folder.path(), cache);
  for (auto _ : state) benchmark::DoNotOptimize(SessionStore::loadAll(folder.path(), cache));
}
BENCHMARK(BM_LoadAllUnchangedCopied)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// One record rewritten by the relay's update between passes; the timed pass re-reads it. With
// `named` the pass is told its name, as the app's folder watcher does; without, the fall-back:
// a full listing and an fstat of every file.
void loadOneChanged(benchmark::State& state, bool named) {
  Folder folder(static_cast<int>(state.range(0)));
  SessionStore::LoadCache cache;
  SessionStore::loadSnapshot(folder.path(), cache);
  const std::vector<std::string> names = {"claude-session-0.json"};
  long opened = 0;
  std::uint64_t generation = cache.generation;
  bool seen = true;
  for (auto _ : state) {
    SessionStore::update(Source::claude, "session-0", folder.path(),
                         [](std::optional<SessionRecord>& r) { r->updatedAt += 1; });
    const long before = filesOpened.load();
    const auto start = std::chrono::steady_clock::now();
    auto snapshot = named ? SessionStore::loadSnapshot(folder.path(), cache, names)
                          : SessionStore::loadSnapshot(folder.path(), cache);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    opened += filesOpened.load() - before;
    seen = seen && snapshot->generation > generation;
    generation = snapshot->generation;
    benchmark::DoNotOptimize(snapshot);
  }
  state.counters["files_opened_per_pass"] =
      benchmark::Counter(static_cast<double>(opened), benchmark::Counter::kAvgIterations);
  if (!seen) state.SkipWithError("a pass missed the change");
}
void BM_LoadOneChangedNamed(benchmark::State& state) { loadOneChanged(state, true); }
void BM_LoadOneChangedListed(benchmark::State& state) { loadOneChanged(state, false); }
BENCHMARK(BM_LoadOneChangedNamed)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadOneChangedListed)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// For comparison, the floor that the operating system sets: the same listing and one fstatat per
// record file, nothing else.
void BM_ListingAndStatFloor(benchmark::State& state) {
  Folder folder(static_cast<int>(state.range(0)));
  const CpuTimes before = cpuTimes();
  for (auto _ : state) {
    DIR* listing = ::opendir(folder.path().c_str());
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
      std::string_view name = entry->d_name;
      if (name.size() > 5 && name.substr(name.size() - 5) == ".json") names.emplace_back(name);
    }
    struct stat info {};
    for (const std::string& name : names)
      benchmark::DoNotOptimize(
          ::fstatat(::dirfd(listing), name.c_str(), &info, AT_SYMLINK_NOFOLLOW));
    ::closedir(listing);
  }
  reportCpuTimes(state, before, cpuTimes());
}
BENCHMARK(BM_ListingAndStatFloor)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// For comparison: every file read and decoded.
void BM_LoadAllCold(benchmark::State& state) {
  Folder folder(static_cast<int>(state.range(0)));
  filesOpened = 0;
  for (auto _ : state) benchmark::DoNotOptimize(SessionStore::loadAll(folder.path()));
  state.counters["files_opened_per_pass"] = benchmark::Counter(
      static_cast<double>(filesOpened.load()), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LoadAllCold)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The relay's share of an event: one locked read-transform-write of one record.
void BM_UpdateOneRecord(benchmark::State& state) {
  Folder folder(0);
  for (auto _ : state) {
    SessionStore::update(Source::codex, "s", folder.path(), [](std::optional<SessionRecord>& r) {
      if (!r) r = SessionRecord(Source::codex, "s", "/w", 1);
      r->updatedAt += 1;
    });
  }
}
BENCHMARK(BM_UpdateOneRecord)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
