#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "activity/UsageRequest.h"
#include "activity/UsageWindow.h"

// Grok's credit usage from its billing service, reached with the sign-in Grok keeps in its auth
// file.
namespace tobrisk::GrokUsage {

// Fixed in the program so no setting can send the token elsewhere.
inline constexpr std::string_view billingURL = "https://api.x.ai/v1/billing?format=credits";
// The sign-in issuer whose entries in the auth file are keyed "{issuer}::...".
inline constexpr std::string_view issuer = "https://auth.x.ai";

// {home}/.grok/auth.json.
std::filesystem::path authFile();

// The token of the first usable entry in key order whose key starts with "{issuer}::", else of the
// first usable entry whose key contains "/sign-in". Usable: "key" is non-empty text and
// "expires_at", when it is an ISO 8601 text, lies more than 30 seconds after now.
std::optional<std::string> token(std::string_view authFileBytes, double now);

// The token from authFile(); nothing when it cannot be read or holds no usable entry.
std::optional<std::string> currentToken(double now);

// GET billingURL with the token and the service's headers.
UsageRequest request(std::string_view token);

// "grok.credits": the credit usage, reset at the end of the billing period, minutes the period's
// length (0 without a start or when the end comes first). Nothing without a numeric
// "creditUsagePercent" or an ISO 8601 end.
std::optional<UsageWindow> window(std::string_view answer);

}  // namespace tobrisk::GrokUsage
