#include "monitors/ServiceProbes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string_view>

#include "activity/DevServerDiscovery.h"
#include "foundation/Text.h"
#include "session/TobriskPaths.h"
#include "foundation/ToolOutput.h"

namespace tobrisk {

namespace {

using Clock = std::chrono::steady_clock;

// The non-empty lines of a tool's output, split at every newline character (LF, VT, FF, CR, NEL,
// LS, PS), so a CRLF pair leaves no stray carriage return behind.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const Text::Decoded d = Text::decodeAt(text, i);
    if (d.valid && Text::isNewline(d.scalar)) {
      if (i > start) out.push_back(text.substr(start, i - start));
      start = i + d.length;
    }
    i += d.length;
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

std::optional<std::int32_t> processID(std::string_view text) {
  const std::optional<std::int64_t> number = ToolOutput::integer(text);
  if (!number || *number < INT32_MIN || *number > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(*number);
}

// Linux lsof prints a working folder it may not read as "/proc/N/cwd (readlink: reason)": that
// names no folder of the process.
bool isUnreadableName(std::string_view name) {
  return name.ends_with(')') && name.find(" (readlink: ") != std::string_view::npos;
}

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool validPort(std::int64_t port) { return port >= 0 && port <= 65535; }

// A descriptor closed on every path out.
class SocketFd {
 public:
  explicit SocketFd(int fd) : fd_(fd) {}
  SocketFd(SocketFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  SocketFd(const SocketFd&) = delete;
  SocketFd& operator=(const SocketFd&) = delete;
  SocketFd& operator=(SocketFd&&) = delete;
  ~SocketFd() {
    if (fd_ != -1) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

int millisecondsUntil(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

// Waits for the events until the deadline; false on time-out or failure.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, millisecondsUntil(deadline));
    if (ready == -1 && errno == EINTR) continue;
    return ready == 1 && (p.revents & events) != 0;
  }
}

// A non-blocking TCP connection to the family's loopback address, or a closed descriptor when it
// was refused or not made before the deadline.
SocketFd connectLoopback(int family, std::uint16_t port, Clock::time_point deadline) {
  SocketFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() == -1) return SocketFd(-1);
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  const sockaddr* address = nullptr;
  socklen_t length = 0;
  if (family == AF_INET) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address = reinterpret_cast<const sockaddr*>(&v4);
    length = sizeof v4;
  } else {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    v6.sin6_addr = in6addr_loopback;
    address = reinterpret_cast<const sockaddr*>(&v6);
    length = sizeof v6;
  }
  if (::connect(fd.get(), address, length) == 0) return fd;
  // An interrupted non-blocking connect goes on in the background, like one in progress.
  if (errno != EINPROGRESS && errno != EINTR) return SocketFd(-1);
  if (!waitFor(fd.get(), POLLOUT, deadline)) return SocketFd(-1);
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) == -1 || error != 0)
    return SocketFd(-1);
  return fd;
}

// Whether the start of an answer is an HTTP status line: "HTTP/", a version, a space and a
// three-digit status.
bool isStatusLine(std::string_view answer) {
  if (answer.substr(0, 5) != "HTTP/") return false;
  std::size_t i = 5;
  const auto digit = [&](std::size_t at) {
    return at < answer.size() && answer[at] >= '0' && answer[at] <= '9';
  };
  if (!digit(i)) return false;
  while (digit(i)) ++i;
  if (i < answer.size() && answer[i] == '.') {
    ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  if (i >= answer.size() || answer[i] != ' ') return false;
  return digit(i + 1) && digit(i + 2) && digit(i + 3);
}

// Sends a HEAD request on a connected socket and reads until the status line is in, the peer
// closes or the deadline passes.
bool headAnswered(int fd, std::uint16_t port, Clock::time_point deadline) {
  const std::string request = "HEAD / HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
                              "\r\nUser-Agent: Tobrisk\r\nAccept: */*\r\nConnection: close\r\n\r\n";
  std::size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n == -1 && errno == EINTR) {
      continue;
    } else if (n == -1 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitFor(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  std::string answer;
  char buffer[512];
  while (answer.size() < 64 && answer.find('\n') == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      answer.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!waitFor(fd, POLLIN, deadline)) return false;
    } else {
      return false;
    }
  }
  return isStatusLine(answer);
}

}  // namespace

LocalServiceProbeSystem::LocalServiceProbeSystem() : LocalServiceProbeSystem(standardLsof()) {}

LocalServiceProbeSystem::LocalServiceProbeSystem(std::optional<std::string> lsofPath)
    : lsofPath_(std::move(lsofPath)) {}

std::optional<std::string> LocalServiceProbeSystem::standardLsof() {
  const std::filesystem::path folders[] = {"/usr/sbin", "/usr/bin", "/sbin", "/bin"};
  return Shell::find("lsof", folders);
}

std::optional<Shell::Result> LocalServiceProbeSystem::lsof(
    const std::vector<std::string>& arguments, double timeout) {
  if (!lsofPath_) return std::nullopt;
  return Shell::runBlocking(*lsofPath_, arguments, std::nullopt, {}, timeout);
}

bool LocalServiceProbeSystem::answersHTTP(std::int64_t port, double timeout) {
  if (!validPort(port)) return false;
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(static_cast<long long>(timeout * 1000));
  const auto portNumber = static_cast<std::uint16_t>(port);
  // localhost is both loopback addresses; the first that takes the connection gets the request.
  for (int family : {AF_INET, AF_INET6}) {
    const SocketFd fd = connectLoopback(family, portNumber, deadline);
    if (fd.get() != -1) return headAnswered(fd.get(), portNumber, deadline);
  }
  return false;
}

bool LocalServiceProbeSystem::acceptsConnection(std::int64_t port, double attemptTimeout) {
  if (!validPort(port)) return false;
  const auto wait = std::chrono::milliseconds(static_cast<long long>(attemptTimeout * 1000));
  const auto portNumber = static_cast<std::uint16_t>(port);
  for (int family : {AF_INET, AF_INET6}) {
    if (connectLoopback(family, portNumber, Clock::now() + wait).get() != -1) return true;
  }
  return false;
}

bool LocalServiceProbeSystem::exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

ServiceProbes::Options ServiceProbes::Options::standard() {
  Options options;
  options.home = TobriskPaths::home().string();
  options.uid = ::getuid();
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  options.runtimeDirectory = runtime != nullptr && runtime[0] == '/'
                                 ? std::string(runtime)
                                 : "/run/user/" + std::to_string(options.uid);
  return options;
}

ServiceProbes::ServiceProbes(ServiceProbeSystem& system, Options options)
    : system_(system), options_(std::move(options)) {
  options_.home = withoutTrailingSlashes(std::move(options_.home));
  options_.runtimeDirectory = withoutTrailingSlashes(std::move(options_.runtimeDirectory));
}

std::vector<std::int32_t> ServiceProbes::listeners(std::int64_t port) const {
  const std::optional<Shell::Result> result =
      system_.lsof({"-nP", "-iTCP:" + std::to_string(port), "-sTCP:LISTEN", "-t"}, lsofTimeout);
  std::vector<std::int32_t> pids;
  if (!result) return pids;
  for (std::string_view line : lines(result->output)) {
    if (std::optional<std::int32_t> pid = processID(line)) pids.push_back(*pid);
  }
  return pids;
}

std::optional<ServiceProbes::Listener> ServiceProbes::lookup(
    std::int64_t port, const std::optional<Listener>& previous) const {
  const std::optional<Shell::Result> first =
      system_.lsof({"-nP", "-iTCP:" + std::to_string(port), "-sTCP:LISTEN", "-Fpc"}, lsofTimeout);
  if (!first) return previous;
  std::optional<std::int32_t> pid;
  std::optional<std::string> command;
  for (std::string_view line : lines(first->output)) {
    if (!pid) {
      if (line.front() == 'p') pid = processID(line.substr(1));
    } else if (line.front() == 'c') {
      command = std::string(line.substr(1));
      break;
    }
  }
  if (!pid) return previous;
  Listener listener;
  listener.pid = *pid;
  listener.command = command.value_or("");
  if (previous && previous->pid == *pid) {
    listener.directory = previous->directory;
    listener.isWeb = previous->isWeb || isHTTP(port);
    return listener;
  }
  const std::optional<Shell::Result> second =
      system_.lsof({"-nP", "-a", "-p", std::to_string(*pid), "-d", "cwd", "-Fn"}, lsofTimeout);
  if (second) {
    for (std::string_view line : lines(second->output)) {
      if (line.front() != 'n') continue;
      const std::string_view path = line.substr(1);
      if (path != "/" && path != options_.home && !path.empty() && !isUnreadableName(path))
        listener.directory = std::string(path);
      break;
    }
  }
  listener.isWeb = isHTTP(port);
  return listener;
}

bool ServiceProbes::isHTTP(std::int64_t port) const {
  return system_.answersHTTP(port, httpTimeout);
}

std::vector<ServiceProbes::Discovered> ServiceProbes::discover(
    const std::set<std::int64_t>& excluding, const std::vector<Discovered>& known,
    double now) const {
  const std::optional<Shell::Result> first = system_.lsof(
      {"-nP", "-iTCP", "-sTCP:LISTEN", "-a", "-u", std::to_string(options_.uid), "-Fpcn"},
      lsofTimeout);
  if (!first) return known;
  std::vector<ListeningSocket> sockets;
  for (ListeningSocket& socket : DevServerDiscovery::parse(first->output)) {
    if (socket.port > 1023 && !excluding.contains(socket.port)) sockets.push_back(socket);
  }
  std::vector<Discovered> found;
  if (sockets.empty()) return found;

  std::set<std::int32_t> pids;
  for (const ListeningSocket& socket : sockets) pids.insert(socket.pid);
  std::string pidList;
  for (std::int32_t pid : pids) {
    if (!pidList.empty()) pidList += ',';
    pidList += std::to_string(pid);
  }
  std::map<std::int32_t, std::string> directories;
  const std::optional<Shell::Result> second =
      system_.lsof({"-nP", "-a", "-p", pidList, "-d", "cwd", "-Fpn"}, lsofTimeout);
  if (second) {
    std::optional<std::int32_t> current;
    for (std::string_view line : lines(second->output)) {
      if (line.front() == 'p') {
        current = processID(line.substr(1));
      } else if (line.front() == 'n' && current && !isUnreadableName(line.substr(1))) {
        directories[*current] = std::string(line.substr(1));
      }
    }
  }

  for (const ListeningSocket& socket : sockets) {
    std::optional<std::string> directory;
    if (auto at = directories.find(socket.pid); at != directories.end()) directory = at->second;
    if (!DevServerDiscovery::isDevServer(socket, directory, options_.home)) continue;
    const auto seen = std::find_if(known.begin(), known.end(), [&](const Discovered& entry) {
      return entry.port == socket.port && entry.pid == socket.pid;
    });
    Discovered server;
    server.port = socket.port;
    server.pid = socket.pid;
    server.command = socket.command;
    server.directory = directory;
    if (seen != known.end()) {
      server.isWeb = seen->isWeb || isHTTP(socket.port);
      server.since = seen->since;
      server.fresh = seen->fresh;
    } else {
      server.isWeb = isHTTP(socket.port);
      server.since = now;
    }
    found.push_back(std::move(server));
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const Discovered& a, const Discovered& b) { return a.port < b.port; });
  return found;
}

std::vector<std::string> ServiceProbes::dockerSockets() const {
  const std::string home = options_.home == "/" ? std::string() : options_.home;
  return {
      "/var/run/docker.sock",
      home + "/.docker/run/docker.sock",
      home + "/.orbstack/run/docker.sock",
      home + "/.colima/default/docker.sock",
      home + "/.rd/docker.sock",
      // Where the engines put their sockets on Linux: Docker Desktop, rootless Docker, and
      // Podman's Docker-compatible service, rootless and system-wide.
      home + "/.docker/desktop/docker.sock",
      options_.runtimeDirectory + "/docker.sock",
      options_.runtimeDirectory + "/podman/podman.sock",
      "/run/podman/podman.sock",
  };
}

bool ServiceProbes::dockerMayBeRunning() const {
  for (const std::string& path : dockerSockets()) {
    if (system_.exists(path)) return true;
  }
  return false;
}

bool ServiceProbes::isListening(std::int64_t port) const {
  return validPort(port) && system_.acceptsConnection(port, connectTimeout);
}

}  // namespace tobrisk
