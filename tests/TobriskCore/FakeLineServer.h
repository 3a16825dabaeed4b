#pragma once

// Small stand-ins for the app's end of the line protocols: a listener on a real Unix socket that
// reads one request line per connection and plays a script back, and (as root) a listener that
// runs as another user.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tobrisk::test {

// One thing the server does after it has read a request line.
struct ServerStep {
  std::string bytes;  // sent as one write (may be empty)
  int pauseMs = 0;    // waited before the bytes are sent
};

inline int listenOn(const std::filesystem::path& path, int backlog = 16) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd == -1 || path.native().size() >= sizeof address.sun_path) {
    throw std::runtime_error("socket failed");
  }
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == -1 ||
      ::listen(fd, backlog) == -1) {
    ::close(fd);
    throw std::runtime_error("bind failed: " + std::string(std::strerror(errno)));
  }
  return fd;
}

// Accepts connections one after another on its own thread; for each it reads up to the first line
// feed (or end of stream), records the line, plays `steps`, and closes the connection unless
// `holdOpen`. Stops and joins on destruction.
class FakeLineServer {
 public:
  FakeLineServer(std::filesystem::path path, std::vector<ServerStep> steps, bool holdOpen = false)
      : path_(std::move(path)), steps_(std::move(steps)), holdOpen_(holdOpen) {
    fd_ = listenOn(path_);
    thread_ = std::thread([this] { serve(); });
  }
  FakeLineServer(const FakeLineServer&) = delete;
  FakeLineServer& operator=(const FakeLineServer&) = delete;
  ~FakeLineServer() {
    stop_ = true;
    thread_.join();
    for (int fd : held_) ::close(fd);
    ::close(fd_);
    ::unlink(path_.c_str());
  }

  // Request lines received so far, without their line feeds.
  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd entry{fd_, POLLIN, 0};
      if (::poll(&entry, 1, 20) <= 0) continue;
      int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client == -1) continue;
      std::string line;
      while (!stop_ && line.find('\n') == std::string::npos) {
        pollfd in{client, POLLIN, 0};
        if (::poll(&in, 1, 20) <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(client, buffer, sizeof buffer);
        if (got <= 0) break;
        line.append(buffer, static_cast<std::size_t>(got));
      }
      line = line.substr(0, line.find('\n'));
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(line);
      }
      for (const ServerStep& step : steps_) {
        for (int waited = 0; waited < step.pauseMs && !stop_; waited += 10) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!step.bytes.empty()) {
          (void)::send(client, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL);
        }
      }
      if (holdOpen_) {
        held_.push_back(client);
      } else {
        ::close(client);
      }
    }
  }

  std::filesystem::path path_;
  std::vector<ServerStep> steps_;
  bool holdOpen_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<int> held_;
};

// A listener run by another user (uid 65534) in a child process that answers every connection
// with `reply` at once. Needs root; valid() is false otherwise. The socket's folder must let that
// user in (the child binds as root and drops its ids only before listen, which is what the peer
// credentials record).
class ForeignListener {
 public:
  ForeignListener(const std::filesystem::path& path, std::string reply) : path_(path) {
    if (::geteuid() != 0) return;
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) == -1) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path, path.c_str(), path.native().size());
      if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == -1) _exit(1);
      if (::setresgid(65534, 65534, 65534) == -1 || ::setresuid(65534, 65534, 65534) == -1) {
        _exit(1);
      }
      if (::listen(fd, 16) == -1) _exit(1);
      (void)!::write(ready[1], "x", 1);
      for (;;) {
        int client = ::accept(fd, nullptr, nullptr);
        if (client == -1) continue;
        (void)::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(client);
      }
    }
    ::close(ready[1]);
    char byte = 0;
    valid_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ForeignListener(const ForeignListener&) = delete;
  ForeignListener& operator=(const ForeignListener&) = delete;
  ~ForeignListener() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    ::unlink(path_.c_str());
  }
  bool valid() const { return valid_; }

 private:
  std::filesystem::path path_;
  pid_t pid_ = -1;
  bool valid_ = false;
};

}  // namespace tobrisk::test
