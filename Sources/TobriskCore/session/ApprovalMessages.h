#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/OrderedJSON.h"
#include "session/Question.h"
#include "session/SessionRecord.h"

// The two messages of the approval line protocol: the relay sends one ApprovalRequest line, the
// app answers with one ApprovalResponse line, each a JSON object and a line feed.
namespace tobrisk {

namespace ApprovalWire {
// Longest approval line in bytes, line feed included: a request's JSON must stay below it, and a
// reader stops once this many bytes arrived without a line feed.
inline constexpr std::size_t maxLine = 65536;
}  // namespace ApprovalWire

enum class ApprovalDecision { allow, allowAlways, deny, ask };

std::string_view rawValue(ApprovalDecision decision);
// Exact, case-sensitive: "Allow" is no decision.
std::optional<ApprovalDecision> approvalDecisionFromRawValue(std::string_view text);

// One approval asked by the relay.
struct ApprovalRequest {
  std::string id;
  Source source = Source::claude;
  std::string sessionID;
  std::string cwd;
  std::optional<std::string> tool;
  std::optional<std::string> summary;      // one line, redacted
  std::optional<std::string> suggestions;  // JSON text of the agent's suggestion array
  std::optional<std::vector<Question>> questions;
  std::optional<std::string> questionsJSON;  // the agent's question list as it sent it

  // The session record's key: "{source}-{sessionID}".
  std::string key() const;
  bool isQuestion() const { return questions.has_value(); }
  // Suggestions to apply, and no questions: only then may the user allow for good.
  bool canAlwaysAllow() const;

  bool operator==(const ApprovalRequest&) const = default;
};

// The app's answer.
struct ApprovalResponse {
  ApprovalDecision decision = ApprovalDecision::ask;
  std::optional<std::string> message;               // why it was denied
  std::optional<std::vector<std::string>> answers;  // one per question, in order

  bool operator==(const ApprovalResponse&) const = default;
};

// JSON forms with the field names as keys; absent fields are left out. Decoders never throw:
// nothing when the value is not an object, a required key is missing, a present key has the
// wrong type, or a source or decision name is unknown. A null optional counts as absent; unknown
// keys are ignored.
JSONValue toJSON(const ApprovalRequest& request);
std::optional<ApprovalRequest> approvalRequestFromJSON(const JSONValue& value);
JSONValue toJSON(const ApprovalResponse& response);
std::optional<ApprovalResponse> approvalResponseFromJSON(const JSONValue& value);

// Compact JSON text without the line feed, and the reverse from one line's bytes.
std::string encodeApprovalRequest(const ApprovalRequest& request);
std::optional<ApprovalRequest> decodeApprovalRequest(std::string_view json);
std::string encodeApprovalResponse(const ApprovalResponse& response);
std::optional<ApprovalResponse> decodeApprovalResponse(std::string_view json);

}  // namespace tobrisk
