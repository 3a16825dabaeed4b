#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tobrisk::FileIO {

// The whole content of a regular file, or nothing when it cannot be opened or read. Opened with
// O_NONBLOCK so a FIFO planted at the path cannot block the caller; non-regular files give nothing.
// When the file is longer than maxBytes, gives nothing too.
std::optional<std::string> readFile(const std::filesystem::path& path,
                                    std::size_t maxBytes = SIZE_MAX);

// Everything from a descriptor until end of file, at most maxBytes (the rest is left unread).
// Retries EINTR; stops at the first error.
std::string readAll(int fd, std::size_t maxBytes = SIZE_MAX);

// Writes all of data, looping over short writes and EINTR. False on error (errno set).
bool writeAll(int fd, std::string_view data);

}  // namespace tobrisk::FileIO
