#include "session/ApprovalMessages.h"

#include <array>
#include <utility>

namespace tobrisk {

namespace {

constexpr std::array<std::pair<ApprovalDecision, std::string_view>, 4> decisionNames = {{
    {ApprovalDecision::allow, "allow"},
    {ApprovalDecision::allowAlways, "allowAlways"},
    {ApprovalDecision::deny, "deny"},
    {ApprovalDecision::ask, "ask"},
}};

// A required text member; nullptr when missing or not a string.
const std::string* requiredString(const JSONValue& object, std::string_view key) {
  const JSONValue* value = object[key];
  return value == nullptr ? nullptr : value->stringPointer();
}

// An optional text member into `out`; false when present with another type than string or null.
bool optionalString(const JSONValue& object, std::string_view key,
                    std::optional<std::string>& out) {
  const JSONValue* value = object[key];
  if (value == nullptr || value->isNull()) return true;
  const std::string* text = value->stringPointer();
  if (text == nullptr) return false;
  out = *text;
  return true;
}

void setOptional(JSONValue& object, std::string_view key, const std::optional<std::string>& text) {
  if (text) object.set(key, JSONValue::string(*text));
}

std::optional<JSONValue> parseJSON(std::string_view text) {
  try {
    return OrderedJSON::parse(text);
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace

std::string_view rawValue(ApprovalDecision decision) {
  for (const auto& [value, name] : decisionNames) {
    if (value == decision) return name;
  }
  return "ask";
}

std::optional<ApprovalDecision> approvalDecisionFromRawValue(std::string_view text) {
  for (const auto& [value, name] : decisionNames) {
    if (name == text) return value;
  }
  return std::nullopt;
}

std::string ApprovalRequest::key() const { return std::string(rawValue(source)) + "-" + sessionID; }

bool ApprovalRequest::canAlwaysAllow() const {
  return suggestions && !suggestions->empty() && !questions;
}

JSONValue toJSON(const ApprovalRequest& request) {
  JSONValue object = JSONValue::object({
      {"id", JSONValue::string(request.id)},
      {"source", JSONValue::string(std::string(rawValue(request.source)))},
      {"sessionID", JSONValue::string(request.sessionID)},
      {"cwd", JSONValue::string(request.cwd)},
  });
  setOptional(object, "tool", request.tool);
  setOptional(object, "summary", request.summary);
  setOptional(object, "suggestions", request.suggestions);
  if (request.questions) {
    JSONValue::Array list;
    list.reserve(request.questions->size());
    for (const Question& q : *request.questions) list.push_back(q.toJSON());
    object.set("questions", JSONValue::array(std::move(list)));
  }
  setOptional(object, "questionsJSON", request.questionsJSON);
  return object;
}

std::optional<ApprovalRequest> approvalRequestFromJSON(const JSONValue& value) {
  if (!value.isObject()) return std::nullopt;
  const std::string* id = requiredString(value, "id");
  const std::string* source = requiredString(value, "source");
  const std::string* sessionID = requiredString(value, "sessionID");
  const std::string* cwd = requiredString(value, "cwd");
  if (id == nullptr || source == nullptr || sessionID == nullptr || cwd == nullptr) {
    return std::nullopt;
  }
  std::optional<Source> known = sourceFromRawValue(*source);
  if (!known) return std::nullopt;
  ApprovalRequest request{*id, *known, *sessionID, *cwd, {}, {}, {}, {}, {}};
  if (!optionalString(value, "tool", request.tool) ||
      !optionalString(value, "summary", request.summary) ||
      !optionalString(value, "suggestions", request.suggestions) ||
      !optionalString(value, "questionsJSON", request.questionsJSON)) {
    return std::nullopt;
  }
  if (const JSONValue* questions = value["questions"];
      questions != nullptr && !questions->isNull()) {
    const JSONValue::Array* list = questions->arrayValue();
    if (list == nullptr) return std::nullopt;
    std::vector<Question> parsed;
    parsed.reserve(list->size());
    for (const JSONValue& element : *list) {
      std::optional<Question> question = Question::fromJSON(element);
      if (!question) return std::nullopt;
      parsed.push_back(std::move(*question));
    }
    request.questions = std::move(parsed);
  }
  return request;
}

JSONValue toJSON(const ApprovalResponse& response) {
  JSONValue object = JSONValue::object(
      {{"decision", JSONValue::string(std::string(rawValue(response.decision)))}});
  setOptional(object, "message", response.message);
  if (response.answers) {
    JSONValue::Array list;
    list.reserve(response.answers->size());
    for (const std::string& answer : *response.answers) list.push_back(JSONValue::string(answer));
    object.set("answers", JSONValue::array(std::move(list)));
  }
  return object;
}

std::optional<ApprovalResponse> approvalResponseFromJSON(const JSONValue& value) {
  if (!value.isObject()) return std::nullopt;
  const std::string* decisionName = requiredString(value, "decision");
  if (decisionName == nullptr) return std::nullopt;
  std::optional<ApprovalDecision> decision = approvalDecisionFromRawValue(*decisionName);
  if (!decision) return std::nullopt;
  ApprovalResponse response{*decision, {}, {}};
  if (!optionalString(value, "message", response.message)) return std::nullopt;
  if (const JSONValue* answers = value["answers"]; answers != nullptr && !answers->isNull()) {
    const JSONValue::Array* list = answers->arrayValue();
    if (list == nullptr) return std::nullopt;
    std::vector<std::string> texts;
    texts.reserve(list->size());
    for (const JSONValue& element : *list) {
      const std::string* text = element.stringPointer();
      if (text == nullptr) return std::nullopt;
      texts.push_back(*text);
    }
    response.answers = std::move(texts);
  }
  return response;
}

std::string encodeApprovalRequest(const ApprovalRequest& request) {
  return OrderedJSON::compact(toJSON(request));
}

std::optional<ApprovalRequest> decodeApprovalRequest(std::string_view json) {
  std::optional<JSONValue> value = parseJSON(json);
  return value ? approvalRequestFromJSON(*value) : std::nullopt;
}

std::string encodeApprovalResponse(const ApprovalResponse& response) {
  return OrderedJSON::compact(toJSON(response));
}

std::optional<ApprovalResponse> decodeApprovalResponse(std::string_view json) {
  std::optional<JSONValue> value = parseJSON(json);
  return value ? approvalResponseFromJSON(*value) : std::nullopt;
}

}  // namespace tobrisk
