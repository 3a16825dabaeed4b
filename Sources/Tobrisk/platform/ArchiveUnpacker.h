#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/MainLoop.h"

namespace tobrisk {

// Unpacks a downloaded update archive. Only archives whose signature has been checked are given
// to it. Main thread only.
class ArchiveUnpacker {
 public:
  using Done = std::function<void(bool unpacked)>;
  virtual ~ArchiveUnpacker() = default;
  // Unpacks the gzip-compressed tar `archive` into the existing empty folder `into`, away from the
  // main thread; `done` runs on the main loop. `done` may run after its caller is gone, so it must
  // hold its owner weakly.
  virtual void unpack(std::filesystem::path archive, std::filesystem::path into, Done done) = 0;
};

// The system's tar, one worker thread per archive. Destroying it kills an unpacking in flight and
// waits for its thread; that unpacking never runs its `done`. The loop must outlive it.
class TarUnpacker final : public ArchiveUnpacker {
 public:
  // What an archive may hold: entries, unpacked bytes, and the length of tar's listing of them.
  static constexpr std::uint64_t maxEntries = 10'000;
  static constexpr std::uint64_t maxUnpackedBytes = 2ull * 1024 * 1024 * 1024;
  static constexpr std::size_t maxListingBytes = 4 * 1024 * 1024;

  explicit TarUnpacker(MainLoop& loop) : loop_(loop) {}
  TarUnpacker(const TarUnpacker&) = delete;
  TarUnpacker& operator=(const TarUnpacker&) = delete;
  ~TarUnpacker() override;

  void unpack(std::filesystem::path archive, std::filesystem::path into, Done done) override;

  // The unpacking on the calling thread; false when the archive holds anything but regular files,
  // folders and links (or too much of them, or names that leave `into`), when tar failed, took
  // longer than `timeout` seconds or `stop` became true.
  static bool unpackBlocking(const std::filesystem::path& archive,
                             const std::filesystem::path& into, double timeout,
                             const std::atomic<bool>& stop);

 private:
  MainLoop& loop_;
  std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::thread> workers_;
};

}  // namespace tobrisk
