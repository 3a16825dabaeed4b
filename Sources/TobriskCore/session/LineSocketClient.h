#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// One exchange on a local line protocol: connect to a Unix stream socket, send one line, read one
// line back. Shared by the approval and alert clients, which differ only in limits and in how they
// read a failure.
namespace tobrisk::LineSocketClient {

// Longest socket path accepted, in bytes: what every program of the system agrees on, below the
// smallest sun_path of the platforms it was written for.
inline constexpr std::size_t maxPathBytes = 103;

struct Limits {
  double timeout = 0;            // seconds for the whole exchange, connect included
  std::size_t readBlock = 4096;  // bytes per read
  std::size_t maxReply = 0;      // give up once this many bytes arrived without a line feed
  int maxWaitMs = 0;             // longest single wait for input; 0 = no cap. A silent wait of
                                 // this length ends the exchange.
};

struct Result {
  enum class Status {
    answered,      // line holds the reply, without its line feed
    noSocket,      // the socket could not be created
    badPath,       // empty, holds NUL, or longer than maxPathBytes
    notConnected,  // nothing listens (missing file, refused), or the deadline passed connecting
    wrongPeer,     // the listener runs as another user
    sendFailed,    // the line could not be written whole
    timedOut,      // the deadline (or one capped wait) passed before a whole line arrived
    waitFailed,    // poll failed for another reason than a signal
    closed,        // the peer closed, or reading failed, before a line feed
    overlong,      // maxReply bytes arrived without a line feed
  };
  Status status = Status::notConnected;
  std::string line;

  bool operator==(const Result&) const = default;
};

// Sends `line` (which must already end with its line feed) and returns the bytes before the first
// line feed of the answer; bytes after it are ignored. Every step runs under one deadline on the
// steady clock: the connect does not block (a full backlog is retried until the deadline), sends
// raise no SIGPIPE, and an interrupted wait resumes with the time left. The listener must run as
// this process's effective user: a socket under /tmp can be planted by anyone. The descriptor is
// closed before the call returns. Never throws.
Result exchange(const std::filesystem::path& socketPath, std::string_view line,
                const Limits& limits);

}  // namespace tobrisk::LineSocketClient
