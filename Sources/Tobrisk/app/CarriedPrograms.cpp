#include "app/CarriedPrograms.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "foundation/Error.h"
#include "foundation/FileIO.h"
#include "session/TobriskPaths.h"
#include "foundation/UniqueFd.h"

namespace tobrisk {

namespace fs = std::filesystem;

namespace {

// The relay and the tool are a few megabytes; nothing carried is larger than this.
constexpr std::size_t maxProgramBytes = 256u << 20;

bool isExecutableFile(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// An installed program we may take as ours: our own regular file (not a link), executable, that
// nobody else can change.
bool isOwnProgram(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 && (info.st_mode & S_IXUSR) != 0;
}

[[noreturn]] void throwMissing(std::string_view name) {
  throw Error("The file \u201C" + std::string(name) +
              "\u201D couldn\u2019t be opened because there is no such file.");
}

// Writes `bytes` to {folder}/.{name}.tmp and renames it onto {folder}/{name} with mode 0755. The
// rename replaces the old program in one step, so the name never points at half a file; a failed
// rename leaves the temporary for the next installation to remove.
void installBytes(const std::string& bytes, const fs::path& folder, std::string_view name) {
  TobriskPaths::ensureDirectory(folder);
  fs::path target = folder / name;
  fs::path temporary = folder / ("." + std::string(name) + ".tmp");
  ::unlink(temporary.c_str());
  UniqueFd fd(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) throwErrno("Couldn't write " + temporary.string(), errno);
  if (!FileIO::writeAll(fd.get(), bytes) || ::fsync(fd.get()) == -1) {
    int error = errno;
    fd.reset();
    ::unlink(temporary.c_str());
    throwErrno("Couldn't write " + temporary.string(), error);
  }
  if (::fchmod(fd.get(), 0755) == -1) {
    int error = errno;
    fd.reset();
    ::unlink(temporary.c_str());
    throwErrno("Couldn't make " + temporary.string() + " executable", error);
  }
  fd.reset();
  if (::rename(temporary.c_str(), target.c_str()) == -1)
    throw Error("The file \u201C" + std::string(name) + "\u201D couldn\u2019t be saved.");
}

std::string readCarried(const fs::path& source) {
  std::optional<std::string> bytes = FileIO::readFile(source, maxProgramBytes);
  if (!bytes) throwErrno("Couldn't read " + source.string(), errno != 0 ? errno : EIO);
  return *bytes;
}

}  // namespace

std::optional<fs::path> executableFolder() {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error || self.empty()) return std::nullopt;
  return self.parent_path();
}

std::optional<fs::path> carriedProgram(const std::optional<fs::path>& appFolder,
                                       std::string_view name) {
  if (!appFolder) return std::nullopt;
  for (const fs::path& candidate :
       {*appFolder / name, *appFolder / ".." / "libexec" / "tobrisk" / name})
    if (isExecutableFile(candidate)) return candidate.lexically_normal();
  return std::nullopt;
}

namespace HookBinary {

std::optional<fs::path> bundled(const std::optional<fs::path>& appFolder) {
  return carriedProgram(appFolder, carriedName);
}

void installIfNeeded(const std::optional<fs::path>& appFolder) {
  std::optional<fs::path> source = bundled(appFolder);
  if (!source) throwMissing(carriedName);
  std::string bytes = readCarried(*source);
  fs::path installed = TobriskPaths::installedHookBinary();
  // The same bytes without the execute permission are no relay the agents' hooks can run, and a
  // relay that another user could change, or a link to one, is not ours: it is replaced.
  if (isOwnProgram(installed) && FileIO::readFile(installed, maxProgramBytes) == bytes) return;
  installBytes(bytes, installed.parent_path(), installed.filename().string());
}

}  // namespace HookBinary

namespace CLIBinary {

std::optional<fs::path> bundled(const std::optional<fs::path>& appFolder) {
  return carriedProgram(appFolder, carriedName);
}

void install(const std::optional<fs::path>& appFolder) {
  std::optional<fs::path> source = bundled(appFolder);
  if (!source) throwMissing(carriedName);
  fs::path installed = TobriskPaths::installedCLIBinary();
  installBytes(readCarried(*source), installed.parent_path(), installed.filename().string());

  fs::path links = TobriskPaths::home() / ".local" / "bin";
  std::error_code error;
  fs::create_directories(links, error);
  if (error) throw Error("Couldn't create " + links.string() + ": " + error.message());
  // A fresh link renamed over the name: a shell never finds the command missing midway.
  fs::path link = links / "tobrisk";
  fs::path temporary = links / ".tobrisk.link.tmp";
  ::unlink(temporary.c_str());
  if (::symlink(installed.c_str(), temporary.c_str()) == -1)
    throwErrno("Couldn't create the link " + link.string(), errno);
  if (::rename(temporary.c_str(), link.c_str()) == -1) {
    int renameError = errno;
    ::unlink(temporary.c_str());
    throwErrno("Couldn't create the link " + link.string(), renameError);
  }
}

}  // namespace CLIBinary

}  // namespace tobrisk
