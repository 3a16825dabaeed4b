#include "platform/DatagramListener.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tobrisk {

std::optional<DatagramListener> DatagramListener::bind(const std::filesystem::path& path) {
  const std::string& text = path.native();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (text.empty() || text.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);

  // Only a socket is replaced: a plain file at the path is someone's data, not our leftover.
  struct stat info {};
  if (::lstat(text.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode)) return std::nullopt;
    ::unlink(text.c_str());
  }
  UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return std::nullopt;
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == -1)
    return std::nullopt;
  // Another user who gets a datagram in before this only causes one needless reload.
  if (::chmod(text.c_str(), 0600) == -1 || ::lstat(text.c_str(), &info) == -1) {
    ::unlink(text.c_str());
    return std::nullopt;
  }
  return DatagramListener(std::move(fd), path, info.st_dev, info.st_ino);
}

void DatagramListener::close() {
  if (!fd_) return;
  fd_.reset();
  // Whatever took the path since (a later run's socket) is not ours to remove.
  struct stat info {};
  if (::lstat(path_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_)
    ::unlink(path_.c_str());
}

int DatagramListener::drain() {
  int count = 0;
  char byte = 0;
  for (;;) {
    const ssize_t got = ::recv(fd_.get(), &byte, sizeof byte, MSG_DONTWAIT);
    if (got >= 0) {
      ++count;
      continue;
    }
    if (errno == EINTR) continue;
    return count;
  }
}

}  // namespace tobrisk
