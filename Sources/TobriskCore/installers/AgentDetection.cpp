#include "installers/AgentDetection.h"

#include <system_error>

namespace tobrisk::AgentDetection {

namespace fs = std::filesystem;

std::optional<fs::path> configDirectory(Source source, const fs::path& home) {
  switch (source) {
    case Source::claude:
      return home / ".claude";
    case Source::codex:
      return home / ".codex";
    case Source::grok:
      return home / ".grok";
    case Source::commandcode:
      return home / ".commandcode";
    case Source::devin:
      return home / ".config" / "devin";
    case Source::qwen:
      return home / ".qwen";
    case Source::copilot:
      return home / ".copilot";
    case Source::pi:
      return home / ".pi";
    case Source::kimi:
      return home / ".kimi";
    default:
      return std::nullopt;
  }
}

std::vector<Source> detected(const fs::path& home) {
  auto exists = [](const fs::path& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
  };
  std::vector<Source> found;
  for (Source agent : allAgents) {
    std::optional<fs::path> folder = configDirectory(agent, home);
    bool present = folder && exists(*folder);
    if (!present && agent == Source::kimi) present = exists(home / ".kimi-code");
    if (present) found.push_back(agent);
  }
  return found;
}

}  // namespace tobrisk::AgentDetection
