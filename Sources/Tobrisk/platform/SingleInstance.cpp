#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "foundation/Error.h"
#include "foundation/FileIO.h"
#include "session/LineSocketClient.h"
#include "session/TobriskPaths.h"

namespace tobrisk {

namespace fs = std::filesystem;

namespace {

// A peer that sends nothing is dropped after this many seconds.
constexpr double connectionTimeout = 3.0;

}  // namespace

struct SingleInstance::Connection {
  UniqueFd fd;
  std::string buffer;
  Cancellable readable;
  Cancellable timeout;
};

struct SingleInstance::Channel {
  MainLoop& loop;
  UnixListener listener;
  std::function<void(std::string)> received;
  Cancellable acceptable;
  std::map<int, std::unique_ptr<Connection>> open;
  // Posted work holds this weakly: it does nothing once the channel is gone.
  std::shared_ptr<int> life = std::make_shared<int>(0);

  Channel(MainLoop& mainLoop, UnixListener socket, std::function<void(std::string)> handler)
      : loop(mainLoop), listener(std::move(socket)), received(std::move(handler)) {}
  ~Channel() {
    open.clear();
    acceptable.cancel();
    listener.close();
  }

  void acceptAll() {
    while (std::optional<UniqueFd> fd = listener.accept()) {
      int key = fd->get();
      auto connection = std::make_unique<Connection>();
      connection->fd = std::move(*fd);
      connection->readable = loop.whenReadable(key, [this, key] { read(key); });
      connection->timeout = loop.after(connectionTimeout, [this, key] { open.erase(key); });
      open[key] = std::move(connection);
    }
  }

  void read(int key) {
    auto found = open.find(key);
    if (found == open.end()) return;
    Connection& connection = *found->second;
    char block[2048];
    for (;;) {
      ssize_t n = ::read(key, block, sizeof block);
      if (n > 0) {
        connection.buffer.append(block, static_cast<std::size_t>(n));
        std::size_t newline = connection.buffer.find('\n');
        if (newline != std::string::npos) {
          std::string message = connection.buffer.substr(0, newline);
          FileIO::writeAll(key, "ok\n");
          open.erase(found);
          // The handler may open windows or re-enter the loop: run it outside this read.
          loop.post([this, weak = std::weak_ptr<int>(life), message = std::move(message)] {
            if (weak.lock()) received(message);
          });
          return;
        }
        if (connection.buffer.size() > maxMessage) break;
        continue;
      }
      if (n == -1 && errno == EINTR) continue;
      if (n == -1 && errno == EAGAIN) return;
      break;
    }
    open.erase(found);
  }
};

SingleInstance::SingleInstance(UniqueFd lock, fs::path support)
    : lock_(std::move(lock)), support_(std::move(support)) {}

SingleInstance::SingleInstance(SingleInstance&&) noexcept = default;
SingleInstance& SingleInstance::operator=(SingleInstance&&) noexcept = default;
SingleInstance::~SingleInstance() = default;

fs::path SingleInstance::channelPath(const fs::path& support) {
  fs::path inside = support / "app.sock";
  if (inside.native().size() <= TobriskPaths::maxSocketPathBytes) return inside;
  return "/tmp/tobrisk-" + std::to_string(::getuid()) + "-app.sock";
}

std::optional<SingleInstance> SingleInstance::acquire(const fs::path& support) {
  fs::path lockPath = support / "app.lock";
  UniqueFd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) throwErrno("Couldn't open " + lockPath.string(), errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) == -1) throwErrno("Couldn't open " + lockPath.string(), errno);
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
    throw Error("Couldn't open " + lockPath.string() + ": it is not a file of our own.");
  int result;
  do {
    result = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (result == -1 && errno == EINTR);
  if (result == -1) {
    if (errno == EWOULDBLOCK) return std::nullopt;
    throwErrno("Couldn't lock " + lockPath.string(), errno);
  }
  return SingleInstance(std::move(fd), support);
}

bool SingleInstance::hand(const fs::path& support, std::string_view message) {
  std::string line(message.substr(0, maxMessage));
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  line.push_back('\n');
  LineSocketClient::Limits limits;
  limits.timeout = 2.0;
  limits.maxReply = 64;
  // The running app may still be starting and not listen yet: try again for a moment.
  for (int attempt = 0; attempt < 20; ++attempt) {
    LineSocketClient::Result result =
        LineSocketClient::exchange(channelPath(support), line, limits);
    if (result.status == LineSocketClient::Result::Status::answered) return true;
    if (result.status != LineSocketClient::Result::Status::notConnected) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

bool SingleInstance::listen(MainLoop& loop, std::function<void(std::string)> received) {
  std::optional<UnixListener> listener = UnixListener::listen(channelPath(support_));
  if (!listener) return false;
  channel_ = std::make_unique<Channel>(loop, std::move(*listener), std::move(received));
  Channel* channel = channel_.get();
  channel->acceptable =
      loop.whenReadable(channel->listener.fd(), [channel] { channel->acceptAll(); });
  return true;
}

}  // namespace tobrisk
