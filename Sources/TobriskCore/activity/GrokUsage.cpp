#include "activity/GrokUsage.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/Iso8601.h"
#include "session/TobriskPaths.h"

namespace tobrisk::GrokUsage {

namespace {

constexpr double expiryMarginSeconds = 30;

std::optional<std::string> usableToken(const JSONValue& entry, double now) {
  if (!entry.isObject()) return std::nullopt;
  const JSONValue* key = entry["key"];
  if (key == nullptr || !key->isString() || key->stringPointer()->empty()) return std::nullopt;
  if (const JSONValue* expires = entry["expires_at"]; expires != nullptr && expires->isString()) {
    // An expiry we cannot read does not disqualify the entry; the service will say.
    if (std::optional<double> expiry = Iso8601::parse(*expires->stringPointer())) {
      if (*expiry <= now + expiryMarginSeconds) return std::nullopt;
    }
  }
  return *key->stringPointer();
}

// A member's text; nothing when it is absent or not text.
const std::string* text(const JSONValue* value) {
  return value != nullptr ? value->stringPointer() : nullptr;
}

}  // namespace

std::filesystem::path authFile() { return TobriskPaths::home() / ".grok" / "auth.json"; }

std::optional<std::string> token(std::string_view authFileBytes, double now) {
  const std::optional<JSONValue> document = parseUsageObject(authFileBytes);
  if (!document) return std::nullopt;
  std::vector<const JSONMember*> members;
  for (const JSONMember& member : *document->objectValue()) members.push_back(&member);
  std::stable_sort(members.begin(), members.end(),
                   [](const JSONMember* a, const JSONMember* b) { return a->key < b->key; });
  const std::string issuerPrefix = std::string(issuer) + "::";
  for (const JSONMember* member : members) {
    if (!member->key.starts_with(issuerPrefix)) continue;
    if (auto found = usableToken(member->value, now)) return found;
  }
  for (const JSONMember* member : members) {
    if (member->key.find("/sign-in") == std::string::npos) continue;
    if (auto found = usableToken(member->value, now)) return found;
  }
  return std::nullopt;
}

std::optional<std::string> currentToken(double now) {
  std::optional<std::string> bytes = UsageCredentials::read(authFile());
  if (!bytes) return std::nullopt;
  return token(*bytes, now);
}

UsageRequest request(std::string_view token) {
  return {"GET",
          std::string(billingURL),
          {{"Authorization", UsageCredentials::bearer(token)},
           {"x-xai-token-auth", "xai-grok-cli"},
           {"Accept", "application/json"},
           {"User-Agent", "Tobrisk"}}};
}

std::optional<UsageWindow> window(std::string_view answer) {
  const std::optional<JSONValue> document = parseUsageObject(answer);
  if (!document) return std::nullopt;
  const JSONValue* config = (*document)["config"];
  if (config == nullptr || !config->isObject()) return std::nullopt;
  const JSONValue* percent = (*config)["creditUsagePercent"];
  const std::optional<double> used = percent != nullptr ? percent->doubleValue() : std::nullopt;
  if (!used) return std::nullopt;

  const JSONValue* period = (*config)["currentPeriod"];
  if (period != nullptr && !period->isObject()) period = nullptr;
  const std::string* endText = period != nullptr ? text((*period)["end"]) : nullptr;
  if (endText == nullptr) endText = text((*config)["billingPeriodEnd"]);
  if (endText == nullptr) return std::nullopt;
  const std::optional<double> end = Iso8601::parse(*endText);
  if (!end) return std::nullopt;

  const std::string* startText = period != nullptr ? text((*period)["start"]) : nullptr;
  if (startText == nullptr) startText = text((*config)["billingPeriodStart"]);
  const std::optional<double> start =
      startText != nullptr ? Iso8601::parse(*startText) : std::nullopt;

  std::int64_t minutes = 0;
  if (start) {
    // Halves away from zero; a period that ends before it starts has no length.
    const double length = std::round((*end - *start) / 60);
    if (length > 0) minutes = static_cast<std::int64_t>(length);
  }
  return UsageWindow{"grok.credits", Source::grok, minutes, *used, *end};
}

}  // namespace tobrisk::GrokUsage
