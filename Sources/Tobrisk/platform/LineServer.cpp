#include "platform/LineServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace tobrisk {

LineServer::LineServer(MainLoop& loop, Limits limits, Handlers handlers)
    : loop_(loop), limits_(limits), handlers_(std::move(handlers)) {}

LineServer::~LineServer() {
  accepting_.cancel();
  resume_.cancel();
  connections_.clear();
}

bool LineServer::start(const std::filesystem::path& socket) {
  stop();
  listener_ = UnixListener::listen(socket);
  if (!listener_) return false;
  watchListener();
  return true;
}

void LineServer::watchListener() {
  accepting_ = loop_.whenReadable(listener_->fd(), [this] { acceptAll(); });
}

void LineServer::stop() {
  accepting_.cancel();
  resume_.cancel();
  if (listener_) listener_->close();
  listener_.reset();
}

bool LineServer::dropOldestIdle() {
  for (const auto& [id, connection] : connections_) {
    if (connection->hasLine) continue;
    const ConnectionID oldest = id;
    close(oldest);
    if (handlers_.closed) handlers_.closed(oldest);
    return true;
  }
  return false;
}

void LineServer::acceptAll() {
  while (listener_) {
    std::optional<UniqueFd> fd = listener_->accept();
    if (!fd) {
      if (!listener_ || !listener_->outOfDescriptors()) return;
      // The waiting connection keeps the listener readable: watching it now would spin. Free a
      // descriptor for it and look again after a pause.
      dropOldestIdle();
      accepting_.cancel();
      resume_ = loop_.after(exhaustedPause, [this] {
        if (!listener_) return;
        watchListener();
        acceptAll();
      });
      return;
    }
    if (connections_.size() >= limits_.maxConnections && !dropOldestIdle()) continue;
    const ConnectionID id = nextID_++;
    auto connection = std::make_unique<Connection>();
    connection->fd = std::move(*fd);
    connection->watch = loop_.whenReadable(connection->fd.get(), [this, id] { readable(id); });
    connections_.emplace(id, std::move(connection));
    if (handlers_.accepted) handlers_.accepted(id);
  }
}

void LineServer::readable(ConnectionID id) {
  std::vector<char> block(limits_.readBlock > 0 ? limits_.readBlock : 4096);
  for (;;) {
    auto found = connections_.find(id);
    if (found == connections_.end()) return;
    Connection& connection = *found->second;
    const ssize_t got = ::read(connection.fd.get(), block.data(), block.size());
    if (got > 0) {
      if (connection.hasLine) continue;
      const std::size_t before = connection.buffer.size();
      connection.buffer.append(block.data(), static_cast<std::size_t>(got));
      // A line feed that arrives together with bytes beyond the limit still ends a line that
      // fits: only the bytes up to the line feed count.
      const std::size_t feed = connection.buffer.find('\n', before);
      if (feed != std::string::npos && feed < limits_.maxLine) {
        connection.hasLine = true;
        std::string line = connection.buffer.substr(0, feed);
        connection.buffer.clear();
        connection.buffer.shrink_to_fit();
        if (handlers_.line) handlers_.line(id, line);
        continue;
      }
      if (connection.buffer.size() > limits_.maxLine) {
        if (handlers_.overlong) handlers_.overlong(id);
        close(id);
        return;
      }
      continue;
    }
    if (got == -1 && errno == EINTR) continue;
    if (got == -1 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // End of file, or a read error: the peer is gone.
    close(id);
    if (handlers_.closed) handlers_.closed(id);
    return;
  }
}

void LineServer::reply(ConnectionID id, std::string_view bytes) {
  auto found = connections_.find(id);
  if (found == connections_.end()) return;
  // One write: an answer is far smaller than the socket buffer, and a peer that stopped reading
  // gets nothing more from us.
  [[maybe_unused]] ssize_t sent =
      ::send(found->second->fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  close(id);
}

void LineServer::close(ConnectionID id) {
  auto found = connections_.find(id);
  if (found == connections_.end()) return;
  // The watch goes before the descriptor it watches.
  found->second->watch.cancel();
  connections_.erase(found);
}

}  // namespace tobrisk
