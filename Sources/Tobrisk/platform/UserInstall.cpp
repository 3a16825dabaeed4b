#include "platform/UserInstall.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "session/TobriskPaths.h"

extern char** environ;

namespace tobrisk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view incomingPrefix = ".incoming-";
constexpr std::string_view linkPrefix = ".current-";
constexpr std::string_view currentName = "current";

bool isExecutableFile(const fs::path& file) {
  struct stat info {};
  return ::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR);
}

// Whether `path` is `folder` itself or lies inside it, both taken as they are written.
bool isInside(const fs::path& path, const fs::path& folder) {
  const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
  return !relative.empty() && *relative.begin() != "..";
}

bool hasParentStep(const fs::path& path) {
  for (const fs::path& part : path)
    if (part == "..") return true;
  return false;
}

// The direct child of the root that `folder` is, when it is one.
std::optional<std::string> childName(const fs::path& folder, const fs::path& root) {
  const fs::path relative = folder.lexically_normal().lexically_relative(root.lexically_normal());
  if (relative.empty() || std::distance(relative.begin(), relative.end()) != 1) return std::nullopt;
  const std::string name = relative.string();
  if (name == "." || name == "..") return std::nullopt;
  return name;
}

}  // namespace

fs::path UserInstall::standardRoot() { return TobriskPaths::home() / ".local" / "lib" / "tobrisk"; }

fs::path UserInstall::runningProgram() {
  std::error_code error;
  fs::path program = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : program;
}

UserInstall::Kind UserInstall::classify(const fs::path& executable) const {
  std::error_code error;
  const fs::path root = fs::weakly_canonical(root_, error);
  if (!error && executable.filename() == "Tobrisk" &&
      executable.parent_path().filename() == "bin") {
    const fs::path version = executable.parent_path().parent_path();
    std::optional<std::string> name = childName(version, root);
    if (name && isVersionName(*name)) return Kind::userInstall;
  }
  if (isInside(executable, "/usr")) return Kind::package;
  return Kind::other;
}

bool UserInstall::canReplace(const fs::path& executable) const {
  return classify(executable) == Kind::userInstall && ::access(root_.c_str(), W_OK) == 0;
}

bool UserInstall::isVersionName(std::string_view version) {
  if (version.empty() || version.size() > 64 || version.front() == '.') return false;
  for (char c : version) {
    const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                         (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '_' || c == '+' ||
                         c == '~';
    if (!allowed) return false;
  }
  return version != currentName;
}

std::optional<fs::path> UserInstall::currentFolder() const {
  std::error_code error;
  const fs::path target = fs::read_symlink(root_ / std::string(currentName), error);
  if (error || target.empty()) return std::nullopt;
  const fs::path folder = target.is_absolute() ? target : root_ / target;
  std::optional<std::string> name = childName(folder, root_);
  if (!name || !isVersionName(*name)) return std::nullopt;
  return root_ / *name;
}

std::optional<fs::path> UserInstall::freshFolder() const {
  std::error_code error;
  fs::create_directories(root_, error);
  if (error) return std::nullopt;
  std::string pattern = (root_ / (std::string(incomingPrefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return fs::path(pattern);
}

std::optional<std::string> UserInstall::checkTree(const fs::path& folder) {
  struct stat top {};
  if (::lstat(folder.c_str(), &top) != 0 || !S_ISDIR(top.st_mode))
    return "The update's folder is missing.";
  std::error_code error;
  std::uint64_t entries = 0;
  fs::recursive_directory_iterator walk(folder, fs::directory_options::none, error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    if (++entries > maxEntries) return "The update holds too many files.";
    const fs::path path = walk->path();
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return "The update's files cannot be read.";
    if (info.st_uid != ::getuid()) return "The update holds a file of another user.";
    if (S_ISLNK(info.st_mode)) {
      // A relative link without ".." only ever leads further down, through links like it.
      const fs::path target = fs::read_symlink(path, error);
      if (error || target.empty() || target.is_absolute() || hasParentStep(target))
        return "The update holds a link that leaves its folder.";
      continue;
    }
    if (S_ISREG(info.st_mode)) {
      // A second name would share the file with a place outside the update.
      if (info.st_nlink != 1) return "The update holds a hard link.";
    } else if (!S_ISDIR(info.st_mode)) {
      return "The update holds something that is neither a file nor a folder.";
    }
    const mode_t mode = info.st_mode & 0755;
    if ((info.st_mode & 07777) != mode && ::chmod(path.c_str(), mode) != 0)
      return "The update's files cannot be made private.";
  }
  if (error) return "The update's folder cannot be read.";
  if (!isExecutableFile(folder / "bin" / "Tobrisk") ||
      !isExecutableFile(folder / "libexec" / "tobrisk" / "tobrisk-hook"))
    return "The update is not a complete version.";
  return std::nullopt;
}

bool UserInstall::point(const fs::path& versionFolder) const {
  std::optional<std::string> name = childName(versionFolder, root_);
  if (!name || !isVersionName(*name)) return false;
  // A fresh name for the new link, then one rename over the old: `current` never goes missing.
  for (int attempt = 0; attempt < 8; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%d-%d", static_cast<int>(::getpid()), attempt);
    const fs::path link = root_ / (std::string(linkPrefix) + suffix);
    if (::symlink(name->c_str(), link.c_str()) != 0) {
      if (errno == EEXIST) {
        ::unlink(link.c_str());
        continue;
      }
      return false;
    }
    const fs::path current = root_ / std::string(currentName);
    if (::rename(link.c_str(), current.c_str()) != 0) {
      ::unlink(link.c_str());
      return false;
    }
    // The rename reaches the disk before anything relies on it.
    int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd != -1) {
      ::fsync(fd);
      ::close(fd);
    }
    return true;
  }
  return false;
}

std::optional<std::string> UserInstall::install(const fs::path& folder, std::string_view version,
                                                const std::function<void(Step)>& step) const {
  auto after = [&](Step done) {
    if (step) step(done);
  };
  std::optional<std::string> name = childName(folder, root_);
  if (!name || !name->starts_with(incomingPrefix)) return "The update is not beside the versions.";
  if (!isVersionName(version)) return "The update's version cannot name a folder.";
  if (std::optional<std::string> wrong = checkTree(folder)) return wrong;
  after(Step::checked);

  const fs::path target = root_ / std::string(version);
  std::optional<fs::path> current = currentFolder();
  if (current && *current == target) return "This version is already installed.";
  std::error_code error;
  // A folder of this version that `current` does not name is what an earlier attempt left.
  if (fs::symlink_status(target, error).type() != fs::file_type::not_found) {
    fs::remove_all(target, error);
    if (error) return "An earlier copy of this version cannot be removed.";
  }
  if (::rename(folder.c_str(), target.c_str()) != 0) return "The update cannot be moved in place.";
  after(Step::moved);
  if (!point(target)) {
    // Nothing runs from the new folder yet; it goes, and `current` is as it was.
    fs::remove_all(target, error);
    return "The current version cannot be switched.";
  }
  after(Step::swapped);
  return std::nullopt;
}

void UserInstall::pruneAfterStart(const fs::path& executable) const {
  std::optional<fs::path> current = currentFolder();
  if (!current || classify(executable) != Kind::userInstall) return;
  std::error_code error;
  if (fs::weakly_canonical(executable.parent_path().parent_path(), error) !=
      fs::weakly_canonical(*current, error))
    return;
  for (const fs::directory_entry& entry : fs::directory_iterator(root_, error)) {
    const std::string name = entry.path().filename().string();
    std::error_code ignored;
    if (name.starts_with(incomingPrefix) || name.starts_with(linkPrefix)) {
      fs::remove_all(entry.path(), ignored);
    } else if (isVersionName(name) && entry.path() != *current &&
               entry.symlink_status(ignored).type() == fs::file_type::directory) {
      fs::remove_all(entry.path(), ignored);
    }
  }
}

bool UserInstall::relaunch(const fs::path& previous) const {
  const std::string program = currentProgram().string();
  char* argv[] = {const_cast<char*>("Tobrisk"), nullptr};
  ::execve(program.c_str(), argv, environ);
  // The new version does not start: the one that ran before comes back.
  if (!point(previous)) return false;
  const std::string fallback = (previous / "bin" / "Tobrisk").string();
  ::execve(fallback.c_str(), argv, environ);
  return false;
}

}  // namespace tobrisk
