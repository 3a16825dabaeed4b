#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/OrderedJSON.h"

namespace tobrisk {

// One build or test run that Xcode recorded in a log store.
struct XcodeActivity {
  enum class Kind { build, test };

  std::string id;  // the run's unique identifier
  Kind kind = Kind::build;
  std::string scheme;
  double started = 0;        // seconds since 1970
  double stopped = 0;        // never before started
  std::string status = "S";  // Xcode's high-level status letter; "E" and "F" are failures
  std::int64_t errors = 0;
  std::int64_t warnings = 0;
  std::int64_t testFailures = 0;

  double duration() const { return stopped - started; }
  bool failed() const { return errors > 0 || testFailures > 0 || status == "E" || status == "F"; }
  bool operator==(const XcodeActivity&) const = default;
};

// "build", "test".
std::string_view rawValue(XcodeActivity::Kind kind);

// Xcode's DerivedData logs. Pure functions of their arguments, except derivedData().
namespace XcodeLogs {

// Seconds from 1970 to Xcode's reference date, 1 January 2001 00:00:00 UTC.
inline constexpr double referenceDate = 978'307'200;

// {home}/Library/Developer/Xcode/DerivedData; the one-argument form takes the user's home.
std::filesystem::path derivedData();
std::filesystem::path derivedData(const std::filesystem::path& home);

// The runs of a decoded LogStoreManifest.plist (its property list as a JSON tree: dictionaries
// as objects, numbers as numbers), in the manifest's order. Nothing unless "logs" is a dictionary
// of dictionaries; entries that are neither a test log nor a build log titled "Build ..." are
// skipped, and so are entries without valid recording times.
std::vector<XcodeActivity> activities(const JSONValue& manifest);

// A DerivedData folder's name without its "-" and 28-character suffix.
std::string projectName(std::string_view derivedDataFolder);

// Failed runs always; successful ones that took at least minimumSuccess seconds.
bool isNotable(const XcodeActivity& activity, double minimumSuccess);

}  // namespace XcodeLogs

}  // namespace tobrisk
