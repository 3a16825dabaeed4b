#include "monitors/RepoDiscovery.h"

#include <algorithm>
#include <array>
#include <optional>

#include "activity/ProjectRoot.h"

namespace tobrisk {

namespace fs = std::filesystem;

namespace {

// Folder names that never lie between home and a reported repository; the same list the
// repository test applies to changed paths.
constexpr std::array<std::string_view, 7> skippedNames = {
    "node_modules", "Library", "Pods", "DerivedData", "build", "target", "vendor"};

std::string_view withoutTrailingSlash(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

std::unique_ptr<RepoDiscovery> RepoDiscovery::make(MainLoop& loop, const fs::path& home,
                                                   std::function<void(std::string)> found) {
  std::unique_ptr<RepoDiscovery> made(new RepoDiscovery(home.string(), std::move(found)));
  RepoDiscovery* self = made.get();
  const std::string homePath(withoutTrailingSlash(made->home_));
  made->watcher_ = FolderWatcher::watch(
      loop, fs::path(homePath),
      {.recursive = true,
       .maxWatches = maxWatches,
       .descend = [homePath](const fs::path& folder) { return worthWatching(folder, homePath); },
       .latency = latency},
      [self](const std::vector<fs::path>& paths) { self->changed(paths); });
  if (!made->watcher_) return nullptr;
  return made;
}

RepoDiscovery::RepoDiscovery(std::string home, std::function<void(std::string)> found)
    : home_(std::move(home)), found_(std::move(found)) {}

std::vector<std::string> RepoDiscovery::repositories(const std::vector<fs::path>& changed,
                                                     std::string_view home) {
  std::vector<std::string> roots;
  for (const fs::path& path : changed) {
    std::optional<std::string> root = GitActivity::repoRoot(path.native(), home);
    if (root && std::find(roots.begin(), roots.end(), *root) == roots.end())
      roots.push_back(std::move(*root));
  }
  return roots;
}

bool RepoDiscovery::worthWatching(const fs::path& folder, std::string_view home) {
  home = withoutTrailingSlash(home);
  const std::string prefix = home == "/" ? std::string("/") : std::string(home) + "/";
  const std::string& path = folder.native();
  if (path.compare(0, prefix.size(), prefix) != 0 || path.size() <= prefix.size()) return false;
  std::string_view below = std::string_view(path).substr(prefix.size());
  // 0: between home and a repository; 1: just inside .git; 2: inside .git/refs.
  int depth = 0;
  bool first = true;
  while (!below.empty()) {
    const std::size_t slash = below.find('/');
    const std::string_view name = below.substr(0, slash);
    below = slash == std::string_view::npos ? std::string_view() : below.substr(slash + 1);
    if (name.empty()) continue;
    if (depth == 0) {
      // A .git right in home would make home the repository, which never counts.
      if (name == ".git" && !first) {
        depth = 1;
      } else if (name.front() == '.' ||
                 std::find(skippedNames.begin(), skippedNames.end(), name) != skippedNames.end()) {
        return false;
      }
    } else if (depth == 1) {
      if (name != "refs") return false;
      depth = 2;
    }
    first = false;
  }
  return true;
}

void RepoDiscovery::changed(const std::vector<fs::path>& paths) {
  const std::vector<std::string> roots = repositories(paths, home_);
  if (roots.empty()) return;
  // The receiver may stop or end this discovery; nothing more is reported then.
  std::weak_ptr<int> life = life_;
  std::function<void(std::string)> found = found_;
  for (const std::string& root : roots) {
    if (life.expired() || !watcher_) return;
    if (found) found(root);
  }
}

}  // namespace tobrisk
