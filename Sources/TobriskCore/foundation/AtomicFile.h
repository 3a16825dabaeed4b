#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Reading and replacing files that belong to other programs (agents' settings, ~/.zshrc): a reader
// never sees half a file, a symbolic link stays a link, and the file's permission bits survive.
namespace tobrisk::AtomicFile {

// The whole content of the file at path (symbolic links followed); nothing when no file is there
// (a dangling link included). Throws tobrisk::Error naming the path when it exists but cannot be
// read or is not a regular file.
std::optional<std::string> read(const std::filesystem::path& path);

// The file a write to path lands in: the last component's symbolic links followed (relative
// targets against the link's folder) until a non-link or a missing file. Throws on a loop.
std::filesystem::path resolveLinks(const std::filesystem::path& path);

// ".{name}.tobrisk.tmp" beside the file: hidden, on the same file system, so the rename is atomic.
std::filesystem::path temporaryPath(const std::filesystem::path& file);

// Replaces the file at path (after resolveLinks) with text. Creates its folder with missing
// parents; writes a temporary beside it, created exclusively with mode 0600 and without following
// links, then gives it the old file's permission bits (a new file gets 0666 less the umask), syncs
// it and renames it over the file. Any failure throws tobrisk::Error and leaves the old file
// untouched and no temporary behind.
void replace(const std::filesystem::path& path, std::string_view text);

}  // namespace tobrisk::AtomicFile
