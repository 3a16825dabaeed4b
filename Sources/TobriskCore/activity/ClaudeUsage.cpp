#include "activity/ClaudeUsage.h"

#include "foundation/Iso8601.h"
#include "session/TobriskPaths.h"

namespace tobrisk {

namespace {

// Tokens this close to their expiry are not worth a request.
constexpr double expiryMarginSeconds = 30;

}  // namespace

namespace ClaudeUsage {

std::filesystem::path usageDirectory() { return TobriskPaths::supportDirectory() / "usage"; }

std::filesystem::path snapshotFile() { return usageDirectory() / "claude.json"; }

std::optional<std::string> record(std::string_view statusLineInput, double now) {
  std::optional<JSONValue> input = parseUsageObject(statusLineInput);
  if (!input) return std::nullopt;
  const JSONValue* limits = (*input)["rate_limits"];
  if (limits == nullptr || !limits->isObject()) return std::nullopt;
  JSONValue snapshot =
      JSONValue::object({{"rate_limits", *limits}, {"updatedAt", JSONValue::real(now)}});
  try {
    return OrderedJSON::compact(snapshot, /*sortKeys=*/true, /*escapeSlash=*/true);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace ClaudeUsage

namespace ClaudeOAuthUsage {

std::filesystem::path credentialsFile() {
  return TobriskPaths::home() / ".claude" / ".credentials.json";
}

std::optional<std::string> token(std::string_view credentials, double now) {
  std::optional<JSONValue> document = parseUsageObject(credentials);
  if (!document) return std::nullopt;
  const JSONValue* entry = &*document;
  if (const JSONValue* oauth = (*document)["claudeAiOauth"];
      oauth != nullptr && oauth->isObject()) {
    entry = oauth;
  }
  const JSONValue* accessToken = (*entry)["accessToken"];
  if (accessToken == nullptr || !accessToken->isString() || accessToken->stringPointer()->empty()) {
    return std::nullopt;
  }
  if (const JSONValue* expiresAt = (*entry)["expiresAt"]) {
    if (std::optional<double> milliseconds = expiresAt->doubleValue()) {
      if (*milliseconds / 1000 <= now + expiryMarginSeconds) return std::nullopt;
    }
  }
  return *accessToken->stringPointer();
}

std::optional<std::string> currentToken(double now) {
  // On the other platform the keychain comes first; Linux has none, so the file is all there is.
  std::optional<std::string> credentials = UsageCredentials::read(credentialsFile());
  if (!credentials) return std::nullopt;
  return token(*credentials, now);
}

UsageRequest request(std::string_view token) {
  return {"GET",
          std::string(usageURL),
          {{"Authorization", UsageCredentials::bearer(token)},
           {"Accept", "application/json"},
           {"anthropic-beta", "oauth-2025-04-20"},
           {"User-Agent", "Tobrisk"}}};
}

std::optional<std::vector<UsageWindow>> windows(std::string_view answer) {
  std::optional<JSONValue> document = parseUsageObject(answer);
  if (!document) return std::nullopt;
  struct Member {
    const char* key;
    const char* id;
    std::int64_t minutes;
  };
  static constexpr Member members[] = {{"five_hour", "claude.five_hour", 300},
                                       {"seven_day", "claude.seven_day", 10080}};
  std::vector<UsageWindow> found;
  for (const Member& member : members) {
    const JSONValue* window = (*document)[member.key];
    if (window == nullptr || !window->isObject()) continue;
    const JSONValue* utilization = (*window)["utilization"];
    const JSONValue* resets = (*window)["resets_at"];
    if (utilization == nullptr || resets == nullptr || !resets->isString()) continue;
    const std::optional<double> used = utilization->doubleValue();
    const std::optional<double> resetsAt = Iso8601::parse(*resets->stringPointer());
    if (!used || !resetsAt) continue;
    found.push_back({member.id, Source::claude, member.minutes, *used, *resetsAt});
  }
  if (found.empty()) return std::nullopt;
  return found;
}

}  // namespace ClaudeOAuthUsage

}  // namespace tobrisk
