#include "app/FolderAccess.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <thread>

#include "session/TobriskPaths.h"

namespace tobrisk::FolderAccess {

std::map<std::string, bool> probe(const std::filesystem::path& home) {
  std::map<std::string, bool> access;
  for (std::string_view name : folderNames) {
    std::filesystem::path folder = home / name;
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    DIR* listing = ::opendir(folder.c_str());
    bool readable = listing != nullptr;
    if (readable) {
      errno = 0;
      // Reading one entry is what proves the listing; "." always comes first when it works.
      readable = ::readdir(listing) != nullptr || errno == 0;
      ::closedir(listing);
    }
    access.emplace(std::string(name), readable);
  }
  return access;
}

void request(MainLoop& loop, NotificationCenter& center,
             std::function<void(std::map<std::string, bool>)> done) {
  std::thread([poster = loop.poster(), &center, home = TobriskPaths::home(),
               done = std::move(done)] {
    std::map<std::string, bool> access = probe(home);
    poster->post([&center, done, access = std::move(access)] {
      center.post(folderAccessChanged);
      if (done) done(access);
    });
  }).detach();
}

}  // namespace tobrisk::FolderAccess
