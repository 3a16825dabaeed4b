#pragma once

#include <filesystem>
#include <optional>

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
  // Closes the socket; the file stays (the next start replaces it).
  ~DatagramListener() = default;

  // Reads every datagram waiting; how many there were.
  int drain();

  int fd() const { return fd_.get(); }

 private:
  explicit DatagramListener(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace tobrisk
