#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/Shell.h"

namespace tobrisk {

// What the service probes ask of the machine: lsof, loopback connections and file existence.
// Every call blocks its thread; implementations keep no state, so any thread may call them, also
// several at once.
class ServiceProbeSystem {
 public:
  virtual ~ServiceProbeSystem() = default;

  // lsof run directly with these arguments, no working folder and no extra environment; nothing
  // when lsof is missing or cannot be started. Its exit status means nothing to the probes.
  virtual std::optional<Shell::Result> lsof(const std::vector<std::string>& arguments,
                                            double timeout) = 0;
  // Whether localhost at the port gives any HTTP answer (whatever its status) to a HEAD request
  // within `timeout` seconds.
  virtual bool answersHTTP(std::int64_t port, double timeout) = 0;
  // Whether a TCP connection to 127.0.0.1, else ::1, at the port succeeds, each attempt waiting
  // at most `attemptTimeout` seconds.
  virtual bool acceptsConnection(std::int64_t port, double attemptTimeout) = 0;
  // Whether anything exists at the path (a socket file left behind counts).
  virtual bool exists(const std::string& path) = 0;
};

// The machine itself: lsof at a fixed path, POSIX sockets on the loopback addresses only.
class LocalServiceProbeSystem final : public ServiceProbeSystem {
 public:
  // lsof from standardLsof().
  LocalServiceProbeSystem();
  explicit LocalServiceProbeSystem(std::optional<std::string> lsofPath);

  // The first executable lsof among /usr/sbin, /usr/bin, /sbin and /bin: never a folder the user
  // can write to, and never PATH.
  static std::optional<std::string> standardLsof();

  std::optional<Shell::Result> lsof(const std::vector<std::string>& arguments,
                                    double timeout) override;
  bool answersHTTP(std::int64_t port, double timeout) override;
  bool acceptsConnection(std::int64_t port, double attemptTimeout) override;
  bool exists(const std::string& path) override;

 private:
  std::optional<std::string> lsofPath_;
};

// The service monitor's questions to the machine: who listens on a port and in which folder,
// whether a port answers HTTP, which project dev servers run, whether a container engine may be
// running. Nothing is kept between calls: the caller hands in what the previous poll found. Every
// operation blocks its thread (lsof up to 8 s, HTTP 1.5 s, a connection check 600 ms), so the
// monitor runs them away from the main thread; they never throw and log nothing. The system must
// outlive the probes.
class ServiceProbes {
 public:
  // The process listening on a port.
  struct Listener {
    std::int32_t pid = 0;
    std::string command;
    std::optional<std::string> directory;  // its working folder, unless "/" or home
    bool isWeb = false;                    // the port answered HTTP
    bool operator==(const Listener&) const = default;
  };

  // A project dev server found listening; identified by its port.
  struct Discovered {
    std::int64_t port = 0;
    std::int32_t pid = 0;
    std::string command;
    std::optional<std::string> directory;
    bool isWeb = false;
    double since = 0;    // first seen, seconds since 1970
    bool fresh = false;  // appeared after a discovery answer had already been applied
    bool operator==(const Discovered&) const = default;
  };

  struct Options {
    std::string home;              // the user's home folder
    uid_t uid = 0;                 // the app's real user id, whose sockets discovery lists
    std::string runtimeDirectory;  // the user's runtime folder, where rootless engines put sockets

    // TobriskPaths::home(), getuid(), and $XDG_RUNTIME_DIR when absolute, else /run/user/{uid}.
    static Options standard();
  };

  static constexpr double lsofTimeout = 8;
  static constexpr double httpTimeout = 1.5;
  static constexpr double connectTimeout = 0.3;

  ServiceProbes(ServiceProbeSystem& system, Options options);

  // The ids of the processes listening on the port, in lsof's order; empty when none or when lsof
  // cannot run.
  std::vector<std::int32_t> listeners(std::int64_t port) const;

  // The first process listening on the port. The working folder is asked only for a process id
  // that `previous` does not have, and HTTP is not asked again of a process that answered it.
  // `previous` comes back unchanged when lsof cannot run or names no process.
  std::optional<Listener> lookup(std::int64_t port, const std::optional<Listener>& previous) const;

  // Whether localhost at the port answers a HEAD request within 1.5 s.
  bool isHTTP(std::int64_t port) const;

  // The user's project dev servers on ports above 1023 and not in `excluding`, sorted by port; at
  // most two lsof runs whatever their number. An entry of `known` with the same port and process
  // id keeps its `since` and `fresh` (and its web flag once set); a new one gets `since` = now.
  // `known` comes back unchanged when lsof cannot run.
  std::vector<Discovered> discover(const std::set<std::int64_t>& excluding,
                                   const std::vector<Discovered>& known, double now) const;

  // Whether a container engine's socket file exists (it may be left from an engine that stopped).
  bool dockerMayBeRunning() const;
  // The socket files dockerMayBeRunning() looks for, in order.
  std::vector<std::string> dockerSockets() const;

  // Whether a loopback connection to the port succeeds (IPv4, then IPv6). No for a port outside
  // 0 to 65535.
  bool isListening(std::int64_t port) const;

 private:
  ServiceProbeSystem& system_;
  Options options_;
};

}  // namespace tobrisk
