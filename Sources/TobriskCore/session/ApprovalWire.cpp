#include "session/ApprovalWire.h"

#include "foundation/Text.h"

namespace tobrisk::ApprovalWire {

namespace {

using Object = JSONValue::Object;

JSONValue text(std::string_view value) { return JSONValue::string(std::string(value)); }

std::string denyMessage(const ApprovalResponse& response) {
  return response.message ? *response.message : std::string(defaultDenyMessage);
}

std::optional<JSONValue> parseJSON(std::string_view json) {
  try {
    return OrderedJSON::parse(json);
  } catch (const Error&) {
    return std::nullopt;
  }
}

bool answersEveryQuestion(const ApprovalRequest& request, const ApprovalResponse& response) {
  return request.questions && response.answers &&
         response.answers->size() == request.questions->size();
}

// Question text to answer. Texts that are canonically equivalent are one key, as the agent's
// reader sees them: the later answer wins and the first spelling stays.
JSONValue answerMap(const std::vector<Question>& questions,
                    const std::vector<std::string>& answers) {
  Object members;
  for (std::size_t i = 0; i < questions.size(); ++i) {
    const std::string& key = questions[i].question;
    bool replaced = false;
    for (JSONMember& member : members) {
      if (Text::canonicallyEqual(member.key, key)) {
        member.value = text(answers[i]);
        replaced = true;
        break;
      }
    }
    if (!replaced) members.push_back({key, text(answers[i])});
  }
  return JSONValue::object(std::move(members));
}

std::optional<JSONValue> copilotOutput(const ApprovalResponse& response) {
  switch (response.decision) {
    case ApprovalDecision::allow:
    case ApprovalDecision::allowAlways:
      return JSONValue::object({{"behavior", text("allow")}});
    case ApprovalDecision::deny:
      return JSONValue::object({{"behavior", text("deny")},
                                {"message", text(denyMessage(response))},
                                {"interrupt", JSONValue::boolean(false)}});
    case ApprovalDecision::ask:
      break;
  }
  return std::nullopt;
}

std::optional<JSONValue> devinOutput(const ApprovalResponse& response) {
  switch (response.decision) {
    case ApprovalDecision::allow:
    case ApprovalDecision::allowAlways:
      return JSONValue::object({{"decision", text("approve")}});
    case ApprovalDecision::deny:
      return JSONValue::object(
          {{"decision", text("block")}, {"reason", text(denyMessage(response))}});
    case ApprovalDecision::ask:
      break;
  }
  return std::nullopt;
}

// Grok's own question tool is stopped by a denial whose reason carries the user's answers.
std::optional<JSONValue> grokOutput(const ApprovalRequest& request,
                                    const ApprovalResponse& response) {
  if (response.decision != ApprovalDecision::allow || !answersEveryQuestion(request, response)) {
    return std::nullopt;
  }
  std::string reason =
      "The user has already answered in the Tobrisk notch, so do not ask again. Continue with "
      "their answer.\n";
  for (std::size_t i = 0; i < request.questions->size(); ++i) {
    if (i > 0) reason += '\n';
    reason += "Question: ";
    reason += (*request.questions)[i].question;
    reason += "\nThe user's answer: ";
    reason += (*response.answers)[i];
  }
  return JSONValue::object(
      {{"hookSpecificOutput", JSONValue::object({{"hookEventName", text("PreToolUse")},
                                                 {"permissionDecision", text("deny")},
                                                 {"permissionDecisionReason", text(reason)}})}});
}

std::optional<JSONValue> permissionRequestOutput(const ApprovalRequest& request,
                                                 const ApprovalResponse& response) {
  Object decision;
  switch (response.decision) {
    case ApprovalDecision::ask:
      return std::nullopt;
    case ApprovalDecision::deny:
      decision = {{"behavior", text("deny")}, {"message", text(denyMessage(response))}};
      break;
    case ApprovalDecision::allowAlways:
      decision = {{"behavior", text("allow")}};
      // Unusable suggestions only cost the "don't ask again"; the allow still goes out.
      if (request.suggestions) {
        std::optional<JSONValue> suggestions = parseJSON(*request.suggestions);
        if (suggestions && suggestions->isArray() && !suggestions->arrayValue()->empty()) {
          decision.push_back({"updatedPermissions", std::move(*suggestions)});
        }
      }
      break;
    case ApprovalDecision::allow:
      decision = {{"behavior", text("allow")}};
      if (request.questions) {
        if (!answersEveryQuestion(request, response) || !request.questionsJSON) {
          return std::nullopt;
        }
        std::optional<JSONValue> asked = parseJSON(*request.questionsJSON);
        if (!asked || !(asked->isArray() || asked->isObject())) return std::nullopt;
        decision.push_back(
            {"updatedInput",
             JSONValue::object({{"questions", std::move(*asked)},
                                {"answers", answerMap(*request.questions, *response.answers)}})});
      }
      break;
  }
  return JSONValue::object(
      {{"hookSpecificOutput",
        JSONValue::object({{"hookEventName", text("PermissionRequest")},
                           {"decision", JSONValue::object(std::move(decision))}})}});
}

}  // namespace

std::optional<std::string> hookOutput(const ApprovalRequest& request,
                                      const ApprovalResponse& response) {
  std::optional<JSONValue> output;
  switch (request.source) {
    case Source::copilot:
      output = copilotOutput(response);
      break;
    case Source::devin:
      output = devinOutput(response);
      break;
    case Source::grok:
      output = grokOutput(request, response);
      break;
    default:
      output = permissionRequestOutput(request, response);
      break;
  }
  if (!output) return std::nullopt;
  try {
    return OrderedJSON::compact(*output, /*sortKeys=*/true);
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace tobrisk::ApprovalWire
