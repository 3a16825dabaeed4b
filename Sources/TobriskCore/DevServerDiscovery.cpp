#include "DevServerDiscovery.h"

#include <array>
#include <set>

#include "IntegerText.h"
#include "ProjectRoot.h"
#include "Text.h"

namespace tobrisk::DevServerDiscovery {

std::vector<std::string> lsofArguments(uid_t uid) {
  return {"lsof", "-nP", "-iTCP", "-sTCP:LISTEN", "-a", "-u", std::to_string(uid), "-Fpcn"};
}

std::vector<ListeningSocket> parse(std::string_view output) {
  std::vector<ListeningSocket> sockets;
  std::optional<std::int32_t> pid;
  std::string command;
  std::set<std::int64_t> taken;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    const std::string_view line = output.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    const std::string_view value = line.substr(1);
    switch (line.front()) {
      case 'p': {
        pid.reset();
        const std::optional<std::int64_t> number = IntegerText::parse(value);
        if (number && *number >= INT32_MIN && *number <= INT32_MAX)
          pid = static_cast<std::int32_t>(*number);
        command.clear();
        break;
      }
      case 'c':
        command = Text::repairUTF8(value);
        break;
      case 'n': {
        const std::size_t colon = value.rfind(':');
        if (!pid || colon == std::string_view::npos) break;
        const std::string_view portText = value.substr(colon + 1);
        if (portText.empty() || portText.front() == '+' || portText.front() == '-') break;
        const std::optional<std::int64_t> port = IntegerText::parse(portText);
        if (!port || !taken.insert(*port).second) break;
        sockets.push_back({*pid, command, *port});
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
      "Code Helper", "Electron", "Cursor",        "Google",   "Chrome",   "Slack",
      "Figma",       "Docker",   "com.docker",    "OrbStack", "colima",   "limactl",
      "vpnkit",      "ssh",      "Tobrisk",       "rapportd", "ControlCe", "sharingd",
      "Spotify",     "Dropbox",  "Notion",        "Discord",  "WeChat",   "Telegram",
      "zoom",        "Arc",      "Safari",        "Firefox",  "AirPlay",  "mDNSResponder",
      "launchd",     "postgres", "mysqld",        "redis-server", "mongod", "ollama",
      "Raycast",     "Obsidian", "Linear",        "1Password", "Tailscale", "tailscaled"};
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
  const std::string library = std::string(home) + "/Library";
  if (workingDirectory->compare(0, library.size(), library) == 0) return false;
  return ProjectRoot::find(*workingDirectory, home).has_value();
}

}  // namespace tobrisk::DevServerDiscovery
