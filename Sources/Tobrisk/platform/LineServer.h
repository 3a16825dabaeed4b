#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/MainLoop.h"
#include "platform/UnixListener.h"

namespace tobrisk {

// The app's end of a one-line-per-connection protocol on a Unix stream socket (the approval and
// alert sockets): same-user peers only, non-blocking accept and reads on the main loop, one line
// taken from each connection, answers sent in one write without SIGPIPE. What a line means and
// when to answer is the owner's business. Main thread only; the loop must outlive the server.
class LineServer {
 public:
  // Never reused within one server, so a late timer cannot reach a newer connection.
  using ConnectionID = std::uint64_t;

  struct Limits {
    std::size_t readBlock = 4096;  // bytes asked of each read
    // A line must end within this many bytes, line feed included; the connection is given up
    // once more than this many arrived without one.
    std::size_t maxLine = 0;
    // Connections held at once: a new one beyond this closes the oldest that has not sent its
    // line yet, or is itself closed when every held one has.
    std::size_t maxConnections = 128;
  };

  // Out of descriptors, accepting pauses this long instead of spinning on a listener that stays
  // readable.
  static constexpr double exhaustedPause = 0.1;

  struct Handlers {
    // A connection of the app's own user was accepted.
    std::function<void(ConnectionID)> accepted;
    // A whole line arrived (the bytes before its line feed). Anything the peer sends after it is
    // read and dropped, so the end of the connection is still noticed.
    std::function<void(ConnectionID, std::string_view line)> line;
    // More than maxLine bytes came without a line feed. The connection is closed after the
    // handler unless it replied.
    std::function<void(ConnectionID)> overlong;
    // The peer closed its end, or reading failed; the connection is already closed.
    std::function<void(ConnectionID)> closed;
  };

  LineServer(MainLoop& loop, Limits limits, Handlers handlers);
  LineServer(const LineServer&) = delete;
  LineServer& operator=(const LineServer&) = delete;
  // Closes every connection and the listener; the socket file stays.
  ~LineServer();

  // Replaces what an earlier run left at the path and listens there (mode 0600). False when the
  // socket cannot be made; the server then stays idle.
  bool start(const std::filesystem::path& socket);
  bool isListening() const { return listener_.has_value(); }

  // Sends the bytes in a single write (a short or failed write is not retried) and closes the
  // connection. Unknown ids are ignored.
  void reply(ConnectionID id, std::string_view bytes);
  // Closes the connection without an answer. Unknown ids are ignored.
  void close(ConnectionID id);
  bool isOpen(ConnectionID id) const { return connections_.contains(id); }
  std::size_t openCount() const { return connections_.size(); }

  // Stops accepting and removes the socket file; open connections are left as they are.
  void stop();

 private:
  struct Connection {
    UniqueFd fd;
    std::string buffer;
    bool hasLine = false;
    Cancellable watch;
  };

  void acceptAll();
  void watchListener();
  // Closes the oldest connection that has no line yet and tells the owner; false when none.
  bool dropOldestIdle();
  void readable(ConnectionID id);

  MainLoop& loop_;
  Limits limits_;
  Handlers handlers_;
  std::optional<UnixListener> listener_;
  Cancellable accepting_;
  Cancellable resume_;
  std::map<ConnectionID, std::unique_ptr<Connection>> connections_;
  ConnectionID nextID_ = 1;
};

}  // namespace tobrisk
