#include "foundation/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "foundation/Error.h"
#include "foundation/FileIO.h"
#include "foundation/UniqueFd.h"

namespace tobrisk::AtomicFile {

namespace fs = std::filesystem;

namespace {

// The umask without changing it (umask(2) can only be read by setting it, which races other
// threads); Linux reports it in /proc/self/status.
mode_t currentUmask() {
  std::optional<std::string> status = FileIO::readFile("/proc/self/status", 1 << 16);
  if (status) {
    std::string_view text = *status;
    std::size_t at = text.find("\nUmask:");
    if (at != std::string_view::npos) {
      mode_t mask = 0;
      bool digits = false;
      for (char c : text.substr(at + 7)) {
        if (c == '\t' || c == ' ') {
          if (digits) break;
          continue;
        }
        if (c < '0' || c > '7') break;
        mask = static_cast<mode_t>(mask * 8 + static_cast<mode_t>(c - '0'));
        digits = true;
      }
      if (digits) return mask & 0777;
    }
  }
  return 022;
}

void syncFolder(const fs::path& folder) {
  UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

}  // namespace

std::optional<std::string> read(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throwErrno("Couldn't read " + path.string(), errno);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) == -1) throwErrno("Couldn't read " + path.string(), errno);
  if (!S_ISREG(info.st_mode))
    throw Error("Couldn't read " + path.string() + ": not a regular file");
  std::string data;
  data.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == -1) {
      if (errno == EINTR) continue;
      throwErrno("Couldn't read " + path.string(), errno);
    }
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return data;
}

fs::path resolveLinks(const fs::path& path) {
  fs::path current = path;
  // The kernel's own limit on links followed in one lookup.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) == -1 || !S_ISLNK(info.st_mode)) return current;
    std::error_code error;
    fs::path target = fs::read_symlink(current, error);
    if (error) throw Error("Couldn't read the link " + current.string() + ": " + error.message());
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  throw Error("Couldn't write " + path.string() + ": " + errnoMessage(ELOOP));
}

fs::path temporaryPath(const fs::path& file) {
  return file.parent_path() / ("." + file.filename().string() + ".tobrisk.tmp");
}

void replace(const fs::path& path, std::string_view text) {
  const fs::path target = resolveLinks(path);
  const std::string name = target.string();
  const fs::path folder = target.parent_path();
  if (!folder.empty()) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
      throw Error("Couldn't create the folder " + folder.string() + ": " + error.message());
  }

  mode_t mode = 0666 & ~currentUmask();
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0) {
    if (!S_ISREG(old.st_mode)) throw Error("Couldn't write " + name + ": not a regular file");
    mode = old.st_mode & 07777;
  } else if (errno != ENOENT) {
    throwErrno("Couldn't write " + name, errno);
  }

  // Created private and exclusive: a secret never sits in a readable file, and a link planted at
  // the temporary's name is not followed. A leftover of an interrupted write is removed once.
  const fs::path temporary = temporaryPath(target);
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd fd(::open(temporary.c_str(), flags, 0600));
  if (!fd && errno == EEXIST && ::unlink(temporary.c_str()) == 0) {
    fd.reset(::open(temporary.c_str(), flags, 0600));
  }
  if (!fd) throwErrno("Couldn't write " + temporary.string(), errno);

  auto fail = [&](std::string_view what) {
    int error = errno;
    fd.reset();
    ::unlink(temporary.c_str());
    throwErrno(std::string(what) + " " + temporary.string(), error);
  };
  if (!FileIO::writeAll(fd.get(), text)) fail("Couldn't write");
  if (::fchmod(fd.get(), mode) == -1) fail("Couldn't set the permissions of");
  if (::fsync(fd.get()) == -1) fail("Couldn't write");
  if (::close(fd.release()) == -1) {
    int error = errno;
    ::unlink(temporary.c_str());
    throwErrno("Couldn't write " + temporary.string(), error);
  }
  if (::rename(temporary.c_str(), target.c_str()) == -1) {
    int error = errno;
    ::unlink(temporary.c_str());
    throwErrno("Couldn't replace " + name, error);
  }
  syncFolder(folder);
}

}  // namespace tobrisk::AtomicFile
