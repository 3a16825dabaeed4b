// libFuzzer target over the record decoder: any bytes either decode to a record that survives a
// second round trip unchanged, or fail with tobrisk::Error. The same bytes as a session id must
// give a file name without a slash.
// fuzz-sources: session/SessionRecord.cpp session/SessionStore.cpp foundation/Sha256.cpp foundation/OrderedJSON.cpp foundation/Text.cpp foundation/Error.cpp foundation/FileIO.cpp session/TobriskPaths.cpp platform/ChangeNotifierLinux.cpp

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/OrderedJSON.h"
#include "session/SessionRecord.h"
#include "session/SessionStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    tobrisk::SessionRecord record = tobrisk::decodeRecord(bytes);
    const std::string encoded = tobrisk::encodeRecord(record);
    if (!(tobrisk::decodeRecord(encoded) == record)) std::abort();
  } catch (const tobrisk::Error&) {
  }
  if (size <= 512) {
    const std::string name =
        tobrisk::SessionStore::fileURL(tobrisk::Source::claude, bytes, "/s").filename().string();
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) std::abort();
  }
  return 0;
}
