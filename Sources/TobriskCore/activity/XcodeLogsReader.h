#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "foundation/OrderedJSON.h"

// Reading Xcode's property-list files. Kept apart from the rest of the library because it needs
// libplist, which only the app and the tests link: the static relay and tool never do.
namespace tobrisk::XcodeLogs {

// A property list in XML or binary form as a JSON tree: dictionaries become objects (in file
// order), arrays arrays, strings strings, integers and reals numbers, booleans booleans; dates,
// data and uids become null. Nothing when the bytes are not a property list or nest too deeply.
std::optional<JSONValue> decodePropertyList(std::string_view bytes);

// The decoded LogStoreManifest.plist at `file`, or nothing when it cannot be read or decoded.
std::optional<JSONValue> readManifest(const std::filesystem::path& file);

}  // namespace tobrisk::XcodeLogs
