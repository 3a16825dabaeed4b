#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tobrisk {

// One listening TCP socket of a process, as lsof reports it.
struct ListeningSocket {
  std::int32_t pid = 0;
  std::string command;  // the command name, possibly shortened by lsof
  std::int64_t port = 0;

  bool operator==(const ListeningSocket&) const = default;
};

namespace DevServerDiscovery {

// The command that lists the user's listening TCP sockets in lsof's field output; lsof is found
// through PATH.
std::vector<std::string> lsofArguments(uid_t uid);

// lsof's field output ("p" process id, "c" command, "n" host:port lines), in the order met and at
// most one socket per port: the first process and name lsof printed for it.
std::vector<ListeningSocket> parse(std::string_view output);

// Whether a socket looks like the user's own development server: an unprivileged port, a known
// working directory inside a project under home (not under ~/Library), and a command that is none
// of the editors, browsers, daemons, databases and apps that listen on their own.
bool isDevServer(const ListeningSocket& socket, const std::optional<std::string>& workingDirectory,
                 std::string_view home);

}  // namespace DevServerDiscovery

}  // namespace tobrisk
