#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/ChangeNotifier.h"
#include "foundation/UniqueFd.h"

namespace tobrisk::ChangeNotifier {

void post(const std::filesystem::path& socket) {
  const std::string& path = socket.native();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return;
  // Only a socket of our own user may hear us: one in /tmp could have been bound by anyone.
  struct stat info {};
  if (::lstat(path.c_str(), &info) == -1 || !S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid())
    return;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) return;
  const char byte = '1';
  // No retry on EINTR either: the announcement is best effort, the app's folder watcher backs it
  // up.
  (void)::sendto(fd.get(), &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

}  // namespace tobrisk::ChangeNotifier
