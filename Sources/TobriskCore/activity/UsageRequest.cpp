#include "activity/UsageRequest.h"

#include "foundation/FileIO.h"

namespace tobrisk::UsageCredentials {

std::optional<std::string> read(const std::filesystem::path& file) {
  return FileIO::readFile(file, maxFileBytes);
}

std::string bearer(std::string_view token) { return "Bearer " + std::string(token); }

}  // namespace tobrisk::UsageCredentials
