#include <gtest/gtest.h>

#include "session/ApprovalClient.h"
#include "TestSupport.h"
#include "TobriskCore/FakeLineServer.h"

namespace tobrisk {
namespace {

using test::FakeLineServer;
using test::ScopedTempDir;
using test::ServerStep;

ApprovalRequest sampleRequest() {
  return {"6F9619FF-8B86-4011-B42D-00C04FC964FF",
          Source::claude,
          "s-1",
          "/home/u/app",
          "Bash",
          "npm test",
          {},
          {},
          {}};
}

TEST(ApprovalClient, SendsOneRequestLineAndDecodesTheAnswer) {
  ScopedTempDir dir;
  FakeLineServer server(dir.path() / "approval.sock", {{R"({"decision":"deny",)"},
                                                       {R"("message":"not now"})"
                                                        "\n{junk",
                                                        20}});
  const auto response = ApprovalClient::ask(sampleRequest(), 5, server.path());
  EXPECT_EQ(response, (ApprovalResponse{ApprovalDecision::deny, "not now", {}}));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(decodeApprovalRequest(server.requests()[0]), sampleRequest());
}

TEST(ApprovalClient, AnyFailureIsNoAnswer) {
  struct Case {
    const char* name;
    std::vector<ServerStep> steps;
    bool holdOpen;
  };
  const Case cases[] = {
      {"closes without answering", {}, false},
      {"decision outside the four names",
       {{R"({"decision":"maybe"})"
         "\n"}},
       false},
      {"not JSON", {{"allow\n"}}, false},
      {"70,000 bytes without a line feed", {{std::string(70000, ' ')}}, true},
      {"answers after the deadline",
       {{R"({"decision":"allow"})"
         "\n",
         1500}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    FakeLineServer server(dir.path() / "approval.sock", c.steps, c.holdOpen);
    EXPECT_EQ(ApprovalClient::ask(sampleRequest(), 0.5, server.path()), std::nullopt);
  }
  ScopedTempDir dir;
  EXPECT_EQ(ApprovalClient::ask(sampleRequest(), 5, dir.path() / "none.sock"), std::nullopt);
}

TEST(ApprovalClient, RequestsOfTheLineLimitAreNotSent) {
  ScopedTempDir dir;
  FakeLineServer server(dir.path() / "approval.sock", {{R"({"decision":"allow"})"
                                                        "\n"}});
  ApprovalRequest request = sampleRequest();
  const std::size_t base = encodeApprovalRequest(request).size();
  request.summary = *request.summary + std::string(65535 - base, 'x');
  ASSERT_EQ(encodeApprovalRequest(request).size(), 65535u);
  EXPECT_TRUE(ApprovalClient::ask(request, 5, server.path()));
  *request.summary += 'x';
  EXPECT_EQ(ApprovalClient::ask(request, 5, server.path()), std::nullopt);
  EXPECT_EQ(server.requests().size(), 1u);  // the second never connected
}

TEST(ApprovalClient, AListenerOfAnotherUserCannotAllow) {
  ScopedTempDir dir;
  test::ForeignListener foreign(dir.path() / "approval.sock", R"({"decision":"allow"})"
                                                              "\n");
  if (!foreign.valid()) GTEST_SKIP() << "needs root to run a listener as another user";
  EXPECT_EQ(ApprovalClient::ask(sampleRequest(), 5, dir.path() / "approval.sock"), std::nullopt);
}

}  // namespace
}  // namespace tobrisk
