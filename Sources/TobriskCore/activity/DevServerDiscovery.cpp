#include "activity/DevServerDiscovery.h"

#include <array>
#include <set>

#include "activity/ProjectRoot.h"
#include "foundation/Text.h"
#include "foundation/ToolOutput.h"

namespace tobrisk::DevServerDiscovery {

std::vector<std::string> lsofArguments(uid_t uid) {
  return {"lsof", "-nP", "-iTCP", "-sTCP:LISTEN", "-a", "-u", std::to_string(uid), "-Fpcn"};
}

std::vector<ListeningSocket> parse(std::string_view output) {
  std::vector<ListeningSocket> sockets;
  // A flag beside the id rather than an optional: GCC's maybe-uninitialized check misreads one
  // here.
  bool havePid = false;
  std::int32_t pid = 0;
  std::string command;
  std::set<std::int64_t> taken;
  for (const std::string_view line : ToolOutput::lines(output)) {
    const std::string_view value = line.substr(1);
    switch (line.front()) {
      case 'p': {
        const std::optional<std::int64_t> number = ToolOutput::integer(value);
        havePid = number && *number >= INT32_MIN && *number <= INT32_MAX;
        pid = havePid ? static_cast<std::int32_t>(*number) : 0;
        command.clear();
        break;
      }
      case 'c':
        command = Text::repairUTF8(value);
        break;
      case 'n': {
        const std::size_t colon = value.rfind(':');
        if (!havePid || colon == std::string_view::npos) break;
        const std::string_view portText = value.substr(colon + 1);
        if (portText.empty() || portText.front() == '+' || portText.front() == '-') break;
        const std::optional<std::int64_t> port = ToolOutput::integer(portText);
        if (!port || !taken.insert(*port).second) break;
        sockets.push_back({pid, command, *port});
        break;
      }
      default:
        break;  // lsof's other fields, such as the file descriptor
    }
  }
  return sockets;
}

bool isDevServer(const ListeningSocket& socket, const std::optional<std::string>& workingDirectory,
                 std::string_view home) {
  // Editors and browsers with servers of their own, container runtimes, system daemons,
  // databases, chat and sync apps, and the app itself.
  static constexpr std::array<std::string_view, 42> ignored = {
      "Code Helper", "Electron", "Cursor",     "Google",       "Chrome",    "Slack",
      "Figma",       "Docker",   "com.docker", "OrbStack",     "colima",    "limactl",
      "vpnkit",      "ssh",      "Tobrisk",    "rapportd",     "ControlCe", "sharingd",
      "Spotify",     "Dropbox",  "Notion",     "Discord",      "WeChat",    "Telegram",
      "zoom",        "Arc",      "Safari",     "Firefox",      "AirPlay",   "mDNSResponder",
      "launchd",     "postgres", "mysqld",     "redis-server", "mongod",    "ollama",
      "Raycast",     "Obsidian", "Linear",     "1Password",    "Tailscale", "tailscaled"};
  static const std::vector<std::string> lowered = [] {
    std::vector<std::string> out;
    for (std::string_view fragment : ignored) out.push_back(Text::lowercased(fragment));
    return out;
  }();
  if (socket.port < 1024 || !workingDirectory || socket.command.empty()) return false;
  const std::string command = Text::lowercased(socket.command);
  for (const std::string& fragment : lowered) {
    if (command.find(fragment) != std::string::npos) return false;
  }
  // A home given with a trailing slash ("/home/u/") is the same folder.
  std::string_view homePath = home;
  while (homePath.size() > 1 && homePath.back() == '/') homePath.remove_suffix(1);
  const std::string library = std::string(homePath) + "/Library";
  if (workingDirectory->compare(0, library.size(), library) == 0) return false;
  return ProjectRoot::find(*workingDirectory, home).has_value();
}

}  // namespace tobrisk::DevServerDiscovery
