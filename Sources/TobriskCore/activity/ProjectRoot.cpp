#include "activity/ProjectRoot.h"

#include <array>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace tobrisk {

namespace {

// "." and ".." resolved, no trailing slash; links are not resolved.
std::string standardized(std::string_view path) {
  std::string text = fs::path(path).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text.empty() ? std::string(".") : text;
}

bool exists(const std::string& folder, std::string_view name) {
  std::error_code ignored;
  return fs::exists(fs::path(folder) / name, ignored);
}

std::string parentOf(const std::string& folder) {
  auto slash = folder.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return folder.substr(0, slash);
}

}  // namespace

std::optional<std::string> ProjectRoot::find(std::string_view from, std::string_view home) {
  static constexpr std::array<std::string_view, 10> markers = {
      ".git",   "package.json", "Cargo.toml",    "go.mod",  "pyproject.toml",
      "Package.swift", "Gemfile",   "composer.json", "pom.xml", "build.gradle"};
  const std::string homePath = standardized(home);
  const std::string inside = homePath == "/" ? "/" : homePath + "/";
  std::string folder = standardized(from);
  for (int looked = 0; looked < 8; ++looked) {
    if (folder == homePath || folder == "/") return std::nullopt;
    if (folder.compare(0, inside.size(), inside) != 0) return std::nullopt;
    for (auto marker : markers)
      if (exists(folder, marker)) return folder;
    folder = parentOf(folder);
  }
  return std::nullopt;
}

std::optional<std::string> ProjectRoot::gitRoot(std::string_view from, std::string_view home) {
  const std::string homePath = standardized(home);
  std::string folder = standardized(from);
  for (int looked = 0; looked < 12; ++looked) {
    if (folder == "/" || folder == homePath) return std::nullopt;
    if (exists(folder, ".git")) return folder;
    folder = parentOf(folder);
  }
  return std::nullopt;
}

std::optional<std::string> GitActivity::repoRoot(std::string_view changedPath,
                                                 std::string_view home) {
  static constexpr std::array<std::string_view, 6> marks = {
      "HEAD", "ORIG_HEAD", "FETCH_HEAD", "MERGE_HEAD", "COMMIT_EDITMSG", "packed-refs"};
  static constexpr std::array<std::string_view, 7> skipped = {
      "node_modules", "Library", "Pods", "DerivedData", "build", "target", "vendor"};
  // A home given with a trailing slash ("/home/u/") is the same folder.
  std::string_view homePath = home;
  while (homePath.size() > 1 && homePath.back() == '/') homePath.remove_suffix(1);
  const std::string prefix = std::string(homePath) + "/";
  if (changedPath.substr(0, prefix.size()) != prefix) return std::nullopt;
  auto at = changedPath.find("/.git/");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view root = changedPath.substr(0, at);
  std::string_view rest = changedPath.substr(at + 6);
  bool activity = rest.substr(0, 5) == "refs/";
  for (auto mark : marks) activity = activity || rest == mark;
  if (!activity) return std::nullopt;
  if (root.size() <= prefix.size()) return std::nullopt;
  std::string_view below = root.substr(prefix.size());
  while (!below.empty()) {
    auto slash = below.find('/');
    std::string_view piece = below.substr(0, slash);
    below = slash == std::string_view::npos ? std::string_view() : below.substr(slash + 1);
    if (piece.empty()) continue;
    if (piece.front() == '.') return std::nullopt;
    for (auto name : skipped)
      if (piece == name) return std::nullopt;
  }
  return std::string(root);
}

}  // namespace tobrisk
