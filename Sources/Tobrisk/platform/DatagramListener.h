#pragma once

#include <filesystem>
#include <optional>

#include <sys/types.h>

#include "foundation/UniqueFd.h"

namespace tobrisk {

// The app's end of the "records changed" announcement: a Unix datagram socket bound at a path with
// mode 0600, non-blocking and close-on-exec. Datagrams carry nothing; only their arrival counts.
class DatagramListener {
 public:
  // Replaces a socket an earlier run left at the path, then binds. Nothing when the path is too
  // long, something other than a socket is in the way, or the socket cannot be made.
  static std::optional<DatagramListener> bind(const std::filesystem::path& path);

  DatagramListener(DatagramListener&&) noexcept = default;
  DatagramListener& operator=(DatagramListener&&) noexcept = default;
  // Closes the socket; the file stays (the next start replaces it), unless close() removed it.
  ~DatagramListener() = default;

  // Closes the socket and removes its file, when the file is still the socket bound here.
  void close();

  // Reads every datagram waiting; how many there were.
  int drain();

  int fd() const { return fd_.get(); }

 private:
  DatagramListener(UniqueFd fd, std::filesystem::path path, dev_t device, ino_t inode)
      : fd_(std::move(fd)), path_(std::move(path)), device_(device), inode_(inode) {}
  UniqueFd fd_;
  std::filesystem::path path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace tobrisk
