#include "session/TobriskPaths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/Error.h"

namespace tobrisk::TobriskPaths {

namespace fs = std::filesystem;

namespace {

const char* nonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

bool pathExists(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

fs::path home() {
  if (const char* value = nonEmptyEnv("HOME")) return value;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  if (found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0') return found->pw_dir;
  return "/";
}

fs::path supportDirectory() {
  if (const char* value = nonEmptyEnv("TOBRISK_HOME")) return value;
  if (const char* data = nonEmptyEnv("XDG_DATA_HOME"); data != nullptr && *data == '/')
    return fs::path(data) / "tobrisk";
  return home() / ".local/share/tobrisk";
}

fs::path sessionsDirectory() { return supportDirectory() / "sessions"; }
fs::path logsDirectory() { return supportDirectory() / "logs"; }
fs::path backupsDirectory() { return supportDirectory() / "backups"; }
fs::path binDirectory() { return supportDirectory() / "bin"; }
fs::path installedHookBinary() { return binDirectory() / hookBinaryName; }
fs::path installedCLIBinary() { return binDirectory() / cliBinaryName; }

fs::path socketPath(std::string_view fileName, std::string_view fallbackSuffix) {
  fs::path inside = supportDirectory() / fileName;
  if (inside.native().size() <= maxSocketPathBytes) return inside;
  return "/tmp/tobrisk-" + std::to_string(::getuid()) + std::string(fallbackSuffix) + ".sock";
}

fs::path approvalSocket() { return socketPath("approval.sock", ""); }
fs::path alertSocket() { return socketPath("alert.sock", "-alert"); }
fs::path notifySocket() { return socketPath("notify.sock", "-notify"); }

fs::path claudeSettings() { return home() / ".claude/settings.json"; }
fs::path codexHooks() { return home() / ".codex/hooks.json"; }
fs::path grokHooks() { return home() / ".grok/hooks/tobrisk.json"; }
fs::path commandCodeSettings() { return home() / ".commandcode/settings.json"; }
fs::path devinConfig() { return home() / ".config/devin/config.json"; }
fs::path qwenSettings() { return home() / ".qwen/settings.json"; }
fs::path copilotHooks() { return home() / ".copilot/hooks/tobrisk.json"; }
fs::path piExtension() { return home() / ".pi/agent/extensions/tobrisk.ts"; }

fs::path kimiConfig() {
  fs::path base = home();
  fs::path primary = base / ".kimi/config.toml";
  if (pathExists(primary)) return primary;
  fs::path alternative = base / ".kimi-code/config.toml";
  return pathExists(alternative) ? alternative : primary;
}

namespace {

std::optional<std::string> problemOf(const fs::path& folder, const struct stat& info) {
  const std::string named = "The folder \u201C" + folder.string() + "\u201D";
  if (!S_ISDIR(info.st_mode)) return named + " is not a folder.";
  if (info.st_uid != ::geteuid()) return named + " belongs to another user.";
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return named + " can be changed by other users (mode " + mode + ").";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> folderProblem(const fs::path& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) == -1) return std::nullopt;
  return problemOf(folder, info);
}

std::optional<std::string> supportProblem() {
  const fs::path support = supportDirectory();
  for (const fs::path& folder :
       {support, support / "sessions", support / "bin", support / "logs"}) {
    if (std::optional<std::string> problem = folderProblem(folder)) return problem;
  }
  return std::nullopt;
}

void ensureDirectory(const fs::path& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    if (std::optional<std::string> problem = problemOf(folder, info)) throw Error(*problem);
    return;
  }
  if (folder.empty()) throw Error("Could not create a folder with an empty path.");
  // Component by component, so each folder made here gets 0700 and a folder that another
  // process makes in between (EEXIST) is simply used.
  fs::path prefix;
  for (const fs::path& part : folder) {
    prefix /= part;
    if (part.empty() || part == "/") continue;
    if (::mkdir(prefix.c_str(), 0700) == 0) {
      // mkdir's mode passes through the umask; the folder must be 0700 whatever the umask is.
      if (::chmod(prefix.c_str(), 0700) == -1)
        throwErrno("Could not set the permissions of " + prefix.string(), errno);
      continue;
    }
    int error = errno;
    if (error == EEXIST && ::stat(prefix.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    if (error == EEXIST) error = ENOTDIR;
    throwErrno("Could not create the folder " + prefix.string(), error);
  }
  // Another process may have made the last folder in between, with its own owner and mode.
  if (std::optional<std::string> problem = folderProblem(folder)) throw Error(*problem);
}

}  // namespace tobrisk::TobriskPaths
