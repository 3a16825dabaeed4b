#include "monitors/GitHubTool.h"

#include <utility>

#include "foundation/OrderedJSON.h"

namespace tobrisk::GitHubTool {

Run runner(std::string gh) {
  return [gh = std::move(gh)](const std::vector<std::string>& arguments,
                              const std::optional<std::string>& cwd, double timeout) {
    return Shell::runBlocking(gh, arguments, cwd, {}, timeout);
  };
}

std::optional<std::string> find(std::span<const std::filesystem::path> folders) {
  return Shell::find("gh", folders);
}

bool isJSONArray(std::string_view text) {
  try {
    return OrderedJSON::parse(text).isArray();
  } catch (const Error&) {
    return false;
  }
}

bool isRepositorySlug(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  auto part = [](std::string_view piece) {
    if (piece.empty() || piece == "." || piece == "..") return false;
    for (char c : piece) {
      const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
      if (!allowed) return false;
    }
    return true;
  };
  return part(text.substr(0, slash)) && part(text.substr(slash + 1));
}

}  // namespace tobrisk::GitHubTool
