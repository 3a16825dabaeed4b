#include <gtest/gtest.h>

#include <algorithm>

#include "session/ApprovalMessages.h"

namespace tobrisk {
namespace {

std::vector<std::string> keysOf(const std::string& json) {
  std::vector<std::string> keys;
  const JSONValue value = OrderedJSON::parse(json);
  for (const JSONMember& member : *value.objectValue()) keys.push_back(member.key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

ApprovalRequest fullRequest() {
  return {"6F9619FF-8B86-4011-B42D-00C04FC964FF",
          Source::claude,
          "s-1",
          "/home/u/app",
          "AskUserQuestion",
          "rm -rf build",
          R"([{"type":"addRules"}])",
          std::vector<Question>{{"Which?", "Pick", {{"A", ""}, {"B", "the b"}}, true}},
          R"([{"question":"Which?"}])"};
}

TEST(ApprovalMessages, RequestWithOnlyTheRequiredFieldsHasOnlyTheirKeys) {
  const ApprovalRequest minimal{"id-1", Source::codex, "abc", "/tmp", {}, {}, {}, {}, {}};
  const std::string json = encodeApprovalRequest(minimal);
  EXPECT_EQ(keysOf(json), (std::vector<std::string>{"cwd", "id", "sessionID", "source"}));
  EXPECT_EQ(json.find('\n'), std::string::npos);
  EXPECT_EQ(decodeApprovalRequest(json), minimal);
  EXPECT_EQ(decodeApprovalRequest(encodeApprovalRequest(fullRequest())), fullRequest());
}

TEST(ApprovalMessages, QuestionsAreWrittenWithEveryKey) {
  ApprovalRequest request{"i", Source::grok, "s", "/", {}, {}, {}, {}, {}};
  request.questions = std::vector<Question>{{"Q?", "", {{"Only", ""}}, false}};
  const JSONValue json = OrderedJSON::parse(encodeApprovalRequest(request));
  const JSONValue::Array& questions = *json["questions"]->arrayValue();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(OrderedJSON::compact(questions[0], true),
            R"({"header":"","multiSelect":false,"options":[{"description":"","label":"Only"}],)"
            R"("question":"Q?"})");
}

TEST(ApprovalMessages, RequestsThatCannotBeRead) {
  const char* lines[] = {
      "",
      "[]",
      R"({"id":"i","source":"claude","sessionID":"s"})",            // no cwd
      R"({"id":"i","source":"Claude","sessionID":"s","cwd":"/"})",  // unknown source
      R"({"id":1,"source":"claude","sessionID":"s","cwd":"/"})",    // wrong type
      R"({"id":"i","source":"claude","sessionID":"s","cwd":"/","tool":5})",
      R"({"id":"i","source":"claude","sessionID":"s","cwd":"/","questions":[{"question":"q"}]})",
      R"({"id":"i","source":"claude","sessionID":"s","cwd":"/","questions":{}})",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    EXPECT_EQ(decodeApprovalRequest(line), std::nullopt);
  }
  // Unknown keys and null optionals are fine.
  const auto request =
      decodeApprovalRequest(R"({"id":"i","source":"qwen","sessionID":"s","cwd":"/","x":[1],)"
                            R"("tool":null,"questions":null})");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->tool, std::nullopt);
  EXPECT_FALSE(request->isQuestion());
}

TEST(ApprovalMessages, DerivedValues) {
  ApprovalRequest request = fullRequest();
  EXPECT_EQ(request.key(), "claude-s-1");
  EXPECT_TRUE(request.isQuestion());
  EXPECT_FALSE(request.canAlwaysAllow());  // questions win over suggestions
  request.questions.reset();
  EXPECT_TRUE(request.canAlwaysAllow());
  request.suggestions = "";
  EXPECT_FALSE(request.canAlwaysAllow());
  request.suggestions.reset();
  EXPECT_FALSE(request.canAlwaysAllow());
}

TEST(ApprovalMessages, Responses) {
  struct Case {
    const char* line;
    std::optional<ApprovalResponse> response;
  };
  const Case cases[] = {
      {R"({"decision":"allow"})", ApprovalResponse{ApprovalDecision::allow, {}, {}}},
      {R"({"decision":"allowAlways","extra":true})",
       ApprovalResponse{ApprovalDecision::allowAlways, {}, {}}},
      {R"({"decision":"deny","message":""})", ApprovalResponse{ApprovalDecision::deny, "", {}}},
      {R"({"decision":"ask","answers":["a","b"],"message":null})",
       ApprovalResponse{ApprovalDecision::ask, {}, std::vector<std::string>{"a", "b"}}},
      {R"({"decision":"Allow"})", std::nullopt},
      {R"({"decision":"later"})", std::nullopt},
      {R"({"message":"no"})", std::nullopt},
      {R"({"decision":"deny","message":3})", std::nullopt},
      {R"({"decision":"allow","answers":[1]})", std::nullopt},
      {R"({"decision":"allow","answers":"a"})", std::nullopt},
      {"not json", std::nullopt},
      {R"("allow")", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(decodeApprovalResponse(c.line), c.response);
    if (c.response) {
      EXPECT_EQ(decodeApprovalResponse(encodeApprovalResponse(*c.response)), c.response);
    }
  }
  EXPECT_EQ(encodeApprovalResponse({ApprovalDecision::allow, {}, {}}), R"({"decision":"allow"})");
}

TEST(ApprovalMessages, DecisionNamesAreExact) {
  for (ApprovalDecision d : {ApprovalDecision::allow, ApprovalDecision::allowAlways,
                             ApprovalDecision::deny, ApprovalDecision::ask}) {
    EXPECT_EQ(approvalDecisionFromRawValue(rawValue(d)), d);
  }
  EXPECT_EQ(rawValue(ApprovalDecision::allowAlways), "allowAlways");
  EXPECT_EQ(approvalDecisionFromRawValue("allowalways"), std::nullopt);
  EXPECT_EQ(approvalDecisionFromRawValue(""), std::nullopt);
}

}  // namespace
}  // namespace tobrisk
