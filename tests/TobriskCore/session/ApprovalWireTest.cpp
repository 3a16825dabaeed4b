#include <gtest/gtest.h>

#include "session/ApprovalWire.h"

namespace tobrisk {
namespace {

using D = ApprovalDecision;

ApprovalRequest request(Source source) {
  return {"id", source, "s", "/home/u/app", "Bash", "npm test", {}, {}, {}};
}

ApprovalRequest withSuggestions(Source source, std::string suggestions) {
  ApprovalRequest r = request(source);
  r.suggestions = std::move(suggestions);
  return r;
}

ApprovalRequest questionRequest(Source source, std::vector<std::string> texts) {
  ApprovalRequest r = request(source);
  r.tool = "AskUserQuestion";
  std::vector<Question> questions;
  for (std::string& text : texts) questions.push_back({std::move(text), "", {{"A", ""}}, false});
  r.questions = std::move(questions);
  r.questionsJSON = R"([{"options":[{"label":"A"}],"question":"Which?"}])";
  return r;
}

ApprovalResponse response(D decision) { return {decision, std::nullopt, std::nullopt}; }
ApprovalResponse response(D decision, std::string message) {
  return {decision, std::move(message), std::nullopt};
}
ApprovalResponse answered(D decision, std::vector<std::string> answers) {
  return {decision, std::nullopt, std::move(answers)};
}

const std::string permissionAllow =
    R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})";

TEST(ApprovalWire, EachAgentGetsItsOwnForm) {
  struct Case {
    const char* name;
    ApprovalRequest request;
    ApprovalResponse response;
    std::optional<std::string> output;
  };
  const std::string twoSuggestions = R"([{"rules":[{"toolName":"Bash"}],"type":"addRules"},"x"])";
  const Case cases[] = {
      {"claude allow", request(Source::claude), response(D::allow), permissionAllow},
      {"codex allow", request(Source::codex), response(D::allow), permissionAllow},
      {"qwen allow", request(Source::qwen), response(D::allow), permissionAllow},
      {"claude deny without message", request(Source::claude), response(D::deny),
       R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"Denied from the )"
       R"(Tobrisk notch"},"hookEventName":"PermissionRequest"}})"},
      {"claude deny with empty message", request(Source::claude), response(D::deny, ""),
       R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":""},)"
       R"("hookEventName":"PermissionRequest"}})"},
      {"claude always with two suggestions", withSuggestions(Source::claude, twoSuggestions),
       response(D::allowAlways),
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedPermissions":)" +
           twoSuggestions + R"(},"hookEventName":"PermissionRequest"}})"},
      {"codex always with an empty array", withSuggestions(Source::codex, "[]"),
       response(D::allowAlways), permissionAllow},
      {"codex always with text that is not JSON", withSuggestions(Source::codex, "[{"),
       response(D::allowAlways), permissionAllow},
      {"codex always with an object", withSuggestions(Source::codex, R"({"a":1})"),
       response(D::allowAlways), permissionAllow},
      {"copilot allow", request(Source::copilot), response(D::allow), R"({"behavior":"allow"})"},
      {"copilot always", request(Source::copilot), response(D::allowAlways),
       R"({"behavior":"allow"})"},
      {"copilot deny", request(Source::copilot), response(D::deny, "no"),
       R"({"behavior":"deny","interrupt":false,"message":"no"})"},
      {"devin always", request(Source::devin), response(D::allowAlways),
       R"({"decision":"approve"})"},
      {"devin deny", request(Source::devin), response(D::deny),
       R"({"decision":"block","reason":"Denied from the Tobrisk notch"})"},
      {"grok without questions", request(Source::grok), response(D::allow), std::nullopt},
      {"grok deny of questions", questionRequest(Source::grok, {"Which?"}),
       answered(D::deny, {"A"}), std::nullopt},
      {"grok always of questions", questionRequest(Source::grok, {"Which?"}),
       answered(D::allowAlways, {"A"}), std::nullopt},
      {"grok answers miscounted", questionRequest(Source::grok, {"Which?"}),
       answered(D::allow, {"A", "B"}), std::nullopt},
      {"grok answers", questionRequest(Source::grok, {"Which?", "Why?"}),
       answered(D::allow, {"A", "Because"}),
       R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny",)"
       R"("permissionDecisionReason":"The user has already answered in the Tobrisk notch, so )"
       R"(do not ask again. Continue with their answer.\nQuestion: Which?\nThe user's answer: )"
       R"(A\nQuestion: Why?\nThe user's answer: Because"}})"},
      {"claude questions with one answer of two", questionRequest(Source::claude, {"Q1", "Q2"}),
       answered(D::allow, {"A"}), std::nullopt},
      {"claude questions answered", questionRequest(Source::claude, {"Q1", "Q2"}),
       answered(D::allow, {"A", "B"}),
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedInput":{"answers":)"
       R"({"Q1":"A","Q2":"B"},"questions":[{"options":[{"label":"A"}],"question":"Which?"}]}},)"
       R"("hookEventName":"PermissionRequest"}})"},
      {"claude questions: the later of two equal texts wins",
       questionRequest(Source::claude, {"Same", "Other", "Same"}),
       answered(D::allow, {"1", "2", "3"}),
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedInput":{"answers":)"
       R"({"Other":"2","Same":"3"},"questions":[{"options":[{"label":"A"}],"question":"Which?"}]}},)"
       R"("hookEventName":"PermissionRequest"}})"},
      {"claude questions: canonically equal texts are one key, spelled as first asked",
       questionRequest(Source::claude, {"Caf\u00e9?", "Cafe\u0301?"}),
       answered(D::allow, {"1", "2"}),
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedInput":{"answers":)"
       "{\"Caf\u00e9?\":\"2\"}"
       R"(,"questions":[{"options":[{"label":"A"}],"question":"Which?"}]}},)"
       R"("hookEventName":"PermissionRequest"}})"},
      {"claude always of questions", questionRequest(Source::claude, {"Q1"}),
       response(D::allowAlways), permissionAllow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> output = ApprovalWire::hookOutput(c.request, c.response);
    EXPECT_EQ(output, c.output);
    if (output) {
      EXPECT_NE(output->back(), '\n');
    }
  }
}

TEST(ApprovalWire, AnsweredQuestionsNeedTheAgentsOwnList) {
  ApprovalRequest r = questionRequest(Source::claude, {"Q1"});
  const ApprovalResponse oneAnswer = answered(D::allow, {"A"});
  r.questionsJSON.reset();
  EXPECT_EQ(ApprovalWire::hookOutput(r, oneAnswer), std::nullopt);
  r.questionsJSON = "not json";
  EXPECT_EQ(ApprovalWire::hookOutput(r, oneAnswer), std::nullopt);
  r.questionsJSON = "\"a string\"";
  EXPECT_EQ(ApprovalWire::hookOutput(r, oneAnswer), std::nullopt);
  r.questionsJSON = R"({"kept":"as sent"})";
  EXPECT_EQ(ApprovalWire::hookOutput(r, oneAnswer),
            R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedInput":{"answers":)"
            R"({"Q1":"A"},"questions":{"kept":"as sent"}}},"hookEventName":"PermissionRequest"}})");
}

TEST(ApprovalWire, AskPrintsNothingForEveryAgent) {
  for (Source source : allSources) {
    SCOPED_TRACE(std::string(rawValue(source)));
    EXPECT_EQ(ApprovalWire::hookOutput(withSuggestions(source, "[1]"), response(D::ask)),
              std::nullopt);
    EXPECT_EQ(ApprovalWire::hookOutput(questionRequest(source, {"Q"}), answered(D::ask, {"A"})),
              std::nullopt);
  }
}

}  // namespace
}  // namespace tobrisk
