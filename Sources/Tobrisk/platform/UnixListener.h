#pragma once

#include <filesystem>
#include <optional>

#include "foundation/UniqueFd.h"

namespace tobrisk {

// A listening Unix stream socket at a path: mode 0600, non-blocking, close-on-exec. Only peers of
// the app's own user get through accept(). Used by the instance channel and the socket servers.
class UnixListener {
 public:
  // Paths longer than this do not fit the socket address.
  static constexpr std::size_t maxPathBytes = 107;

  // Replaces what an earlier run left at the path (anything but a folder), then binds and listens.
  // Nothing when the path is too long or the socket cannot be made.
  static std::optional<UnixListener> listen(const std::filesystem::path& path, int backlog = 8);

  UnixListener(UnixListener&&) noexcept = default;
  UnixListener& operator=(UnixListener&&) noexcept = default;
  ~UnixListener() = default;

  // The next waiting connection of a same-user peer (non-blocking, close-on-exec); connections of
  // other users, or whose user cannot be read, are closed on the way. Nothing when none waits, or
  // when accepting failed (see outOfDescriptors).
  std::optional<UniqueFd> accept();
  // Whether the last accept() failed because the process or the system ran out of descriptors
  // (or memory for them): the connection still waits, and the socket stays readable.
  bool outOfDescriptors() const { return outOfDescriptors_; }

  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }

  // Stops listening and removes the socket file.
  void close();

 private:
  UnixListener(UniqueFd fd, std::filesystem::path path)
      : fd_(std::move(fd)), path_(std::move(path)) {}
  UniqueFd fd_;
  std::filesystem::path path_;
  bool outOfDescriptors_ = false;
};

// Whether the connected peer runs as the same user as this process.
bool peerIsSameUser(int fd);

}  // namespace tobrisk
