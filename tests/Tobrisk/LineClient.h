#pragma once

// A peer of the app's line servers for tests that drive the server's loop on the same thread:
// connects at once (the listener's backlog takes it), sends what it is told, and reads without
// blocking whatever the server answered so far.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "foundation/UniqueFd.h"

namespace tobrisk::test {

class LineClient {
 public:
  explicit LineClient(const std::filesystem::path& socket)
      : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socket.c_str(), socket.native().size() + 1);
    if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == -1)
      throw std::runtime_error("connect failed: " + std::string(std::strerror(errno)));
  }

  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent == -1 && errno == EINTR) continue;
      if (sent <= 0) throw std::runtime_error("send failed");
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
  }

  // Everything the server sent until now.
  const std::string& received() {
    poll();
    return received_;
  }
  // The server closed its end.
  bool closed() {
    poll();
    return closed_;
  }
  // Closes this end, as a relay that goes away.
  void hangUp() { fd_.reset(); }

 private:
  void poll() {
    if (!fd_ || closed_) return;
    char buffer[4096];
    for (;;) {
      ssize_t got = ::recv(fd_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (got > 0) {
        received_.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      if (got == -1 && errno == EINTR) continue;
      if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) closed_ = true;
      return;
    }
  }

  UniqueFd fd_;
  std::string received_;
  bool closed_ = false;
};

}  // namespace tobrisk::test
