#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tobrisk {

// One release of the update feed (an RSS appcast with the sparkle namespace).
struct FeedItem {
  // The version compared against the running one: sparkle:version, else the short version.
  std::string version;
  // The version shown: sparkle:shortVersionString, else `version`.
  std::string displayVersion;
  std::optional<std::string> description;
  std::optional<double> date;
  std::optional<std::string> link;
  std::optional<std::string> releaseNotesLink;
  bool informationOnly = false;
  // The enclosure: the archive's address, its length and its Ed25519 signature (base64).
  std::string downloadURL;
  std::uint64_t length = 0;
  std::string signature;
  // sparkle:os of the enclosure; empty when not given.
  std::string os;
  bool operator==(const FeedItem&) const = default;
};

namespace UpdateFeed {

// The feed's items in their written order; malformed XML gives what was read before the fault.
// Items without a version, or with neither an enclosure nor an information page, are left out.
// Never throws.
std::vector<FeedItem> parse(std::string_view xml);

// Dot-separated numbers compared piece by piece, a missing or non-numeric piece counting as 0.
int compareVersions(std::string_view a, std::string_view b);

// The newest item for this system (no sparkle:os, or "linux") that is newer than `current`.
std::optional<FeedItem> newest(const std::vector<FeedItem>& items, std::string_view current);

}  // namespace UpdateFeed

namespace UpdateSignature {

// Strict base64 (with or without padding, surrounding white space allowed); nothing when invalid.
std::optional<std::string> decodeBase64(std::string_view text);

// Whether `signature` (base64, 64 bytes) is the Ed25519 signature of `data` by `publicKey`
// (base64, 32 bytes). Anything malformed does not verify.
bool verify(std::string_view data, std::string_view signature, std::string_view publicKey);

// The same for a regular file of at most `maxBytes`, read without following a final link.
bool verifyFile(const std::filesystem::path& file, std::string_view signature,
                std::string_view publicKey, std::uint64_t maxBytes);

}  // namespace UpdateSignature

}  // namespace tobrisk
