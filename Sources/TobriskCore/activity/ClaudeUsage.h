#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "activity/UsageRequest.h"
#include "activity/UsageWindow.h"

namespace tobrisk {

// The usage snapshot the relay's status-line mode keeps from Claude Code's status-line input.
namespace ClaudeUsage {

// {support}/usage.
std::filesystem::path usageDirectory();
// {support}/usage/claude.json.
std::filesystem::path snapshotFile();

// {"rate_limits": the input's object, unchanged, "updatedAt": now}, compact with sorted keys at
// every level. Nothing unless the input is a JSON object whose "rate_limits" is an object.
std::optional<std::string> record(std::string_view statusLineInput, double now);

}  // namespace ClaudeUsage

// Claude's usage service, reached with the OAuth sign-in Claude Code keeps.
namespace ClaudeOAuthUsage {

// The keychain item of the other platform. Linux has no keychain: there the credentials file is
// the only source.
inline constexpr std::string_view keychainService = "Claude Code-credentials";
// Fixed in the program so no setting can send the token elsewhere.
inline constexpr std::string_view usageURL = "https://api.anthropic.com/api/oauth/usage";

// {home}/.claude/.credentials.json.
std::filesystem::path credentialsFile();

// The access token of the credentials JSON (its "claudeAiOauth" object when there is one): nothing
// when it is missing or empty, or when "expiresAt" (milliseconds since 1970) is within 30 seconds
// of now or past. A token is never part of any message.
std::optional<std::string> token(std::string_view credentials, double now);

// The token from credentialsFile(); nothing when it cannot be read or holds no usable token.
std::optional<std::string> currentToken(double now);

// GET usageURL with the token and the service's headers.
UsageRequest request(std::string_view token);

// "claude.five_hour" (300 minutes) and "claude.seven_day" (10080 minutes) from the answer; a member
// without a numeric "utilization" and an ISO 8601 "resets_at" is skipped. Nothing when none is
// left.
std::optional<std::vector<UsageWindow>> windows(std::string_view answer);

}  // namespace ClaudeOAuthUsage

}  // namespace tobrisk
