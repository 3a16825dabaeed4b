#include "platform/UnixListener.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tobrisk {

bool peerIsSameUser(int fd) {
  struct ucred peer {};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == -1) return false;
  return length == sizeof peer && peer.uid == ::getuid();
}

std::optional<UnixListener> UnixListener::listen(const std::filesystem::path& path, int backlog) {
  const std::string& text = path.native();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (text.empty() || text.size() > maxPathBytes || text.size() >= sizeof address.sun_path)
    return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);

  struct stat info {};
  if (::lstat(text.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) ::unlink(text.c_str());
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return std::nullopt;
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == -1)
    return std::nullopt;
  // Until the mode is set another user could connect; accept() turns such peers away.
  if (::chmod(text.c_str(), 0600) == -1 || ::listen(fd.get(), backlog) == -1) {
    ::unlink(text.c_str());
    return std::nullopt;
  }
  return UnixListener(std::move(fd), path);
}

std::optional<UniqueFd> UnixListener::accept() {
  outOfDescriptors_ = false;
  while (fd_) {
    int connection = ::accept4(fd_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (connection == -1) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      outOfDescriptors_ = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
      return std::nullopt;
    }
    UniqueFd owned(connection);
    if (peerIsSameUser(owned.get())) return owned;
  }
  return std::nullopt;
}

void UnixListener::close() {
  if (!fd_) return;
  fd_.reset();
  ::unlink(path_.c_str());
}

}  // namespace tobrisk
