#include <gtest/gtest.h>

#include "monitors/GitHubTool.h"

namespace tobrisk {
namespace {

TEST(GitHubTool, SlugIsOwnerAndNameOnly) {
  struct Case {
    std::string_view text;
    bool slug;
  };
  const Case cases[] = {{"acme/site", true},
                        {"a.b-c_d/E9", true},
                        {"acme", false},
                        {"acme/site/extra", false},
                        {"acme/site?per_page=100", false},
                        {"../site", false},
                        {"acme/..", false},
                        {"/site", false},
                        {"acme/", false},
                        {"acme/si te", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(GitHubTool::isRepositorySlug(c.text), c.slug);
  }
}

TEST(GitHubTool, OnlyAWholeArrayIsAnArray) {
  EXPECT_TRUE(GitHubTool::isJSONArray("[]"));
  EXPECT_TRUE(GitHubTool::isJSONArray(" [{\"id\":1}]\n"));
  EXPECT_FALSE(GitHubTool::isJSONArray("{\"message\":\"Not Found\"}"));
  EXPECT_FALSE(GitHubTool::isJSONArray("[1,"));
  EXPECT_FALSE(GitHubTool::isJSONArray(""));
}

}  // namespace
}  // namespace tobrisk
