#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/OrderedJSON.h"

namespace tobrisk {

// The kind of an alert; stored by its case name.
enum class AlertLevel { info, action, fail };

namespace AlertLevels {
inline constexpr std::array<AlertLevel, 3> allCases = {AlertLevel::info, AlertLevel::action,
                                                       AlertLevel::fail};
}

std::string_view rawValue(AlertLevel level);
// Exact, case-sensitive case name; nullopt for any other text.
std::optional<AlertLevel> alertLevelFromRawValue(std::string_view name);
// Seconds an alert of this level stays when its sender gives no ttl; 0 means until dismissed.
std::int64_t defaultTTL(AlertLevel level);

// One alert as the tool sends it and the app shows it. Built by AlertValidator, so the texts are
// already clean and within the limits.
struct AlertRequest {
  std::string title;
  std::string body;
  AlertLevel level = AlertLevel::info;
  std::optional<std::string> open;
  std::optional<std::string> id;
  std::int64_t ttl = 0;

  // Seconds the alert stays: ttl when positive, else the level's default; nullopt = until
  // dismissed.
  std::optional<std::int64_t> lifetime() const;

  // Texts compare under canonical equivalence.
  friend bool operator==(const AlertRequest& a, const AlertRequest& b);
};

// The JSON object: title, body, level, open and id (only when present), ttl, in that order.
JSONValue toJSON(const AlertRequest& request);
// Compact wire form of toJSON, "/" written as "\/" like the platform encoder; no line feed.
std::string encodeAlertRequest(const AlertRequest& request);
// Decoding never throws: nullopt when "title", "body", "level" or "ttl" is missing or of the wrong
// type, or "level" is not exactly a case name. "open" and "id" may be missing or null; other keys
// are ignored. The result is not validated: the app passes it through AlertValidator again.
std::optional<AlertRequest> alertRequestFromJSON(const JSONValue& value);
std::optional<AlertRequest> decodeAlertRequest(std::string_view json);

}  // namespace tobrisk
