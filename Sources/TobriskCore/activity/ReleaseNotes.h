#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tobrisk::ReleaseNotes {

// Release notes (HTML or plain text with list markers) as at most maxLines lines of plain text,
// joined with "\n"; a cut is marked by one more line holding "…".
std::string plainText(std::string_view notes, std::size_t maxLines);

}  // namespace tobrisk::ReleaseNotes
