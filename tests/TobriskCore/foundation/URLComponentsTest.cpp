#include <gtest/gtest.h>

#include "foundation/URLComponents.h"

namespace tobrisk {
namespace {

TEST(URLComponents, SplitsSchemeAuthorityPathQueryAndFragment) {
  const auto url = URLComponents::parse("tobrisk://me:pw@Alert:8080/a%20b?x=1&y#top");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "tobrisk");
  EXPECT_EQ(url->user, "me");
  EXPECT_EQ(url->password, "pw");
  EXPECT_EQ(url->host, "Alert");
  EXPECT_EQ(url->port, 8080);
  EXPECT_EQ(url->path, "/a%20b");
  EXPECT_EQ(url->decodedPath(), "/a b");
  EXPECT_EQ(url->query, "x=1&y");
  EXPECT_EQ(url->fragment, "top");

  const auto ipv6 = URLComponents::parse("http://[::1]:80/");
  ASSERT_TRUE(ipv6);
  EXPECT_EQ(ipv6->host, "::1");
  EXPECT_EQ(ipv6->port, 80);
}

TEST(URLComponents, HostIsAbsentWithoutSlashesAndEmptyWithThem) {
  struct Case {
    const char* text;
    std::optional<std::string> host;
    std::string path;
  };
  const Case cases[] = {{"tobrisk:alert", std::nullopt, "alert"},
                        {"file:///tmp/x", "", "/tmp/x"},
                        {"file://", "", ""},
                        {"a+b.c-d://h", "h", ""},
                        {"x:", std::nullopt, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto url = URLComponents::parse(c.text);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->path, c.path);
  }
}

TEST(URLComponents, RejectsTextWithoutASchemeOrWithABadPort) {
  for (const char* text : {"", ":x", "1a:b", "/tmp/x", "no scheme", "h://a:99999/", "h://a:1x/",
                           "h://[::1/", "h://[::1]x/"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(URLComponents::parse(text));
  }
  EXPECT_TRUE(URLComponents::parse("h://a:/"));
}

TEST(URLComponents, QueryItemsDecodeEscapesAndKeepPlus) {
  const auto url = URLComponents::parse("x://h?a=1+2&b&c=&%74itle=x%3Dy&=v&&d=%zz%E2%9C%93%FF");
  ASSERT_TRUE(url);
  const std::vector<URLQueryItem> expected = {{"a", "1+2"}, {"b", std::nullopt},
                                              {"c", ""},    {"title", "x=y"},
                                              {"", "v"},    {"d", "%zz\u2713\uFFFD"}};
  EXPECT_EQ(url->queryItems(), expected);

  EXPECT_FALSE(URLComponents::parse("x://h")->queryItems());
  EXPECT_EQ(URLComponents::parse("x://h?")->queryItems(), std::vector<URLQueryItem>{});
}

}  // namespace
}  // namespace tobrisk
