#include "session/LineSocketClient.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>

#include "foundation/UniqueFd.h"

namespace tobrisk::LineSocketClient {

namespace {

using Clock = std::chrono::steady_clock;
using Status = Result::Status;

Clock::time_point deadlineAfter(double seconds) {
  const Clock::time_point now = Clock::now();
  if (!(seconds > 0)) return now;  // also NaN
  // Far enough to mean "no limit" without overflowing the clock's representation.
  seconds = std::min(seconds, 1e9);
  return now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Milliseconds until the deadline, rounded up so a wait never ends before it; 0 when it passed.
int millisecondsLeft(Clock::time_point deadline, int cap) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  const double ms = std::ceil(std::chrono::duration<double, std::milli>(left).count());
  double limit = static_cast<double>(INT_MAX);
  if (cap > 0) limit = std::min(limit, static_cast<double>(cap));
  return static_cast<int>(std::min(ms, limit));
}

// Waits for `events` on fd; 1 ready, 0 the time ran out, -1 poll failed.
int waitFor(int fd, short events, Clock::time_point deadline, int cap) {
  for (;;) {
    const int ms = millisecondsLeft(deadline, cap);
    if (ms == 0) return 0;
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, ms);
    if (ready == -1 && errno == EINTR) continue;
    if (ready == -1) return -1;
    return ready == 0 ? 0 : 1;
  }
}

// A Unix stream connect never blocks here: a full backlog gives EAGAIN at once on Linux, so it
// is retried with a short, growing pause until the deadline.
Status connectWithin(int fd, const sockaddr_un& address, Clock::time_point deadline) {
  int pauseMs = 1;
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      return Status::answered;
    }
    const int error = errno;
    if (error == EAGAIN || error == EINTR) {
      const int left = millisecondsLeft(deadline, pauseMs);
      if (left == 0) return Status::notConnected;
      ::poll(nullptr, 0, left);
      pauseMs = std::min(pauseMs * 2, 50);
      continue;
    }
    if (error == EINPROGRESS) {
      if (waitFor(fd, POLLOUT, deadline, 0) != 1) return Status::notConnected;
      int pending = 0;
      socklen_t length = sizeof pending;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) == -1 || pending != 0) {
        return Status::notConnected;
      }
      return Status::answered;
    }
    return Status::notConnected;
  }
}

bool listenerIsThisUser(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == -1) return false;
  return length == sizeof peer && peer.uid == ::geteuid();
}

Status sendAll(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent >= 0) {
      data.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return Status::sendFailed;
    const int ready = waitFor(fd, POLLOUT, deadline, 0);
    if (ready == 0) return Status::timedOut;
    if (ready == -1) return Status::sendFailed;
  }
  return Status::answered;
}

}  // namespace

Result exchange(const std::filesystem::path& socketPath, std::string_view line,
                const Limits& limits) {
  const Clock::time_point deadline = deadlineAfter(limits.timeout);
  const std::string& path = socketPath.native();
  if (path.empty() || path.size() > maxPathBytes || path.find('\0') != std::string::npos) {
    return {Status::badPath, {}};
  }
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return {Status::noSocket, {}};

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  if (Status s = connectWithin(fd.get(), address, deadline); s != Status::answered) return {s, {}};
  if (!listenerIsThisUser(fd.get())) return {Status::wrongPeer, {}};
  if (Status s = sendAll(fd.get(), line, deadline); s != Status::answered) return {s, {}};

  const std::size_t block = std::max<std::size_t>(limits.readBlock, 1);
  std::string received;
  for (;;) {
    if (received.size() >= limits.maxReply) return {Status::overlong, {}};
    const int ready = waitFor(fd.get(), POLLIN, deadline, limits.maxWaitMs);
    if (ready == 0) return {Status::timedOut, {}};
    if (ready == -1) return {Status::waitFailed, {}};
    const std::size_t before = received.size();
    received.resize(before + block);
    const ssize_t got = ::recv(fd.get(), received.data() + before, block, 0);
    if (got == -1 && (errno == EINTR || errno == EAGAIN)) {
      received.resize(before);
      continue;
    }
    if (got <= 0) return {Status::closed, {}};
    received.resize(before + static_cast<std::size_t>(got));
    const std::size_t newline = received.find('\n', before);
    if (newline != std::string::npos) {
      received.resize(newline);
      return {Status::answered, std::move(received)};
    }
  }
}

}  // namespace tobrisk::LineSocketClient
