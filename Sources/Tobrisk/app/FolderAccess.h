#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "app/NotificationCenter.h"
#include "platform/MainLoop.h"

// Which of the user's Documents, Desktop and Downloads folders the app can list. Linux asks no
// one's permission, but a folder may still be unreadable (its mode, an unmounted share), and the
// repository discovery is rebuilt after each request all the same.
namespace tobrisk::FolderAccess {

inline constexpr std::string_view folderAccessChanged = "TobriskFolderAccessChanged";
inline constexpr std::array<std::string_view, 3> folderNames = {"Documents", "Desktop",
                                                                "Downloads"};

// For each folder name that is a directory in `home`: whether its listing could be read. A name
// with no directory behind it is left out. Blocks on the file system.
std::map<std::string, bool> probe(const std::filesystem::path& home);

// Probes the user's home folder on a background thread; then, on the main loop, posts
// folderAccessChanged on `center` and calls `done` with the result. The loop and the center must
// outlive the request.
void request(MainLoop& loop, NotificationCenter& center,
             std::function<void(std::map<std::string, bool>)> done);

}  // namespace tobrisk::FolderAccess
