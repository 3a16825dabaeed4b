#include <gtest/gtest.h>

#include <unordered_set>

#include "activity/ServiceSpec.h"
#include "TestSupport.h"

namespace tobrisk {

void PrintTo(const ServiceSpec& s, std::ostream* os) { *os << s.label << " / " << s.id(); }

namespace {

using Port = ServiceSpec::Port;
using Docker = ServiceSpec::Docker;
using Compose = ServiceSpec::Compose;
using DockerState = ServiceSpec::DockerState;
using ComposeStatus = ServiceSpec::ComposeStatus;

TEST(ServiceSpec, ParsesEntriesIntoCanonicalText) {
  struct Case {
    std::string entry;
    std::optional<ServiceSpec> spec;
    std::string text, id;
  };
  const Case cases[] = {
      {"8080", ServiceSpec{":8080", Port{8080}}, "8080", "port-8080"},
      {" \t3000\n", ServiceSpec{":3000", Port{3000}}, "3000", "port-3000"},
      {"+3000", ServiceSpec{":3000", Port{3000}}, "3000", "port-3000"},
      {"03000", ServiceSpec{":3000", Port{3000}}, "3000", "port-3000"},
      {"65535", ServiceSpec{":65535", Port{65535}}, "65535", "port-65535"},
      {"api:8080", ServiceSpec{"api", Port{8080}}, "api:8080", "port-8080"},
      {"API:8080", ServiceSpec{"API", Port{8080}}, "API:8080", "port-8080"},
      {"localhost:3000", ServiceSpec{"localhost", Port{3000}}, "localhost:3000", "port-3000"},
      {"my web:\u00a03000 ", ServiceSpec{"my web", Port{3000}}, "my web:3000", "port-3000"},
      {"compose:shop", ServiceSpec{"shop", Compose{"shop"}}, "compose:shop", "compose-shop"},
      {"Compose: shop", ServiceSpec{"shop", Compose{"shop"}}, "compose:shop", "compose-shop"},
      {"DOCKER:web", ServiceSpec{"web", Docker{"web"}}, "docker:web", "docker-web"},
      {"docker:my_app-1.2", ServiceSpec{"my_app-1.2", Docker{"my_app-1.2"}}, "docker:my_app-1.2",
       "docker-my_app-1.2"},
      {"docker:caf\u00e9\u0661", ServiceSpec{"caf\u00e9\u0661", Docker{"caf\u00e9\u0661"}},
       "docker:caf\u00e9\u0661", "docker-caf\u00e9\u0661"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const std::optional<ServiceSpec> spec = ServiceSpec::parse(c.entry);
    ASSERT_EQ(spec, c.spec);
    EXPECT_EQ(spec->text(), c.text);
    EXPECT_EQ(spec->id(), c.id);
    EXPECT_EQ(ServiceSpec::parse(spec->text()), spec);  // the stored form reads back the same
  }
}

TEST(ServiceSpec, EntriesThatAreNoService) {
  const std::string entries[] = {
      "",
      "  \n",
      "0",
      "65536",
      "70000",
      "-1",
      "30.5",
      "3k",
      "99999999999999999999",
      ":3000",
      "web:",
      "web:3000:1",
      "web:0",
      "docker:",
      "docker:  ",
      "docker:my app",
      "docker:a/b",
      "docker:a:b",
      "docker :web",
      "compose:\u2603",
      "compose:a\tb",
      "\xff:3000x",
  };
  for (const std::string& entry : entries) {
    SCOPED_TRACE(entry);
    EXPECT_EQ(ServiceSpec::parse(entry), std::nullopt);
  }
}

TEST(ServiceSpec, IdentityDependsOnTheKindOnly) {
  const ServiceSpec bare = *ServiceSpec::parse("3000");
  const ServiceSpec named = *ServiceSpec::parse("web:3000");
  EXPECT_EQ(bare.id(), named.id());
  EXPECT_NE(bare, named);
  std::unordered_set<ServiceSpec> set = {bare, named, *ServiceSpec::parse(" 3000 ")};
  EXPECT_EQ(set.size(), 2u);
  EXPECT_NE(ServiceSpec::parse("docker:web")->id(), ServiceSpec::parse("compose:web")->id());
}

std::string listing() {
  return test::readFile(std::string(TOBRISK_TEST_DATA) + "/parsers/docker-ps.txt");
}

TEST(ServiceSpec, ComposeHealthOfADockerListing) {
  const std::map<std::string, ComposeStatus> expected = {
      {"shop", {4, {"worker", "db"}}},
      {"blog", {1, {}}},
  };
  const auto health = ServiceSpec::composeHealth(listing());
  EXPECT_EQ(health, expected);
  EXPECT_FALSE(health.at("shop").healthy());
  EXPECT_TRUE(health.at("blog").healthy());
  EXPECT_FALSE((ComposeStatus{0, {}}.healthy()));

  struct Case {
    std::string name, listing;
    std::map<std::string, ComposeStatus> expected;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"fewer than five fields", "a\trunning\tUp\tshop\n", {}},
      {"empty project", "a\trunning\tUp\t\tweb\n", {}},
      {"container name when the service is empty",
       "shop-x\texited\tExited (1) 1 minute ago\tshop\t\n",
       {{"shop", {1, {"shop-x"}}}}},
      {"state is compared exactly, status in any case",
       "a\tRunning\tUp\tp\tx\nb\trunning\tUP (UNHEALTHY)\tp\ty\nc\texited\tEXITED (0) now\tp\tz\n",
       {{"p", {3, {"x", "y"}}}}},
      {"extra fields are ignored", "a\trunning\tUp\tp\tx\textra\n", {{"p", {1, {}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ServiceSpec::composeHealth(c.listing), c.expected);
  }
}

TEST(ServiceSpec, DockerStatesOfADockerListing) {
  const std::vector<DockerState> expected = {
      {"shop-web-1", "shop", true, false, std::nullopt},
      {"shop-worker-1", "shop", true, true, std::nullopt},
      {"shop-migrate-1", "shop", false, false, 0},
      {"shop-db-1", "shop", false, false, 137},
      {"blog-app-1", "blog", true, false, std::nullopt},
      {"redis", std::nullopt, true, false, std::nullopt},
      {"scratch", std::nullopt, false, false, std::nullopt},
      {"flaky", std::nullopt, false, false, std::nullopt},
      {"old", std::nullopt, false, false, 143},
  };
  EXPECT_EQ(ServiceSpec::dockerStates(listing()), expected);

  struct Case {
    std::string name, listing;
    std::vector<DockerState> expected;
  };
  const Case cases[] = {
      {"two fields are skipped", "a\trunning\n", {}},
      {"four fields have no project",
       "a\texited\tExited (2) now\tshop\n",
       {{"a", std::nullopt, false, false, 2}}},
      {"nothing between the parentheses",
       "a\texited\tExited () now\n",
       {{"a", std::nullopt, false, false, std::nullopt}}},
      {"no closing parenthesis",
       "a\texited\tExited (1\n",
       {{"a", std::nullopt, false, false, std::nullopt}}},
      {"not a number",
       "a\texited\tExited (x1) now\n",
       {{"a", std::nullopt, false, false, std::nullopt}}},
      {"a sign is allowed", "a\tdead\tExited (-1) now\n", {{"a", std::nullopt, false, false, -1}}},
      {"running never has an exit code",
       "a\trunning\tExited (1) oddly\n",
       {{"a", std::nullopt, true, false, std::nullopt}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ServiceSpec::dockerStates(c.listing), c.expected);
  }
}

TEST(ServiceSpec, StoppedQuietlyOnNormalEndsAndSignals) {
  for (std::optional<std::int64_t> code :
       {std::optional<std::int64_t>(), std::optional<std::int64_t>(0),
        std::optional<std::int64_t>(130), std::optional<std::int64_t>(137),
        std::optional<std::int64_t>(143)}) {
    EXPECT_TRUE((DockerState{"a", std::nullopt, false, false, code}.stoppedQuietly()));
  }
  for (std::int64_t code : {1, 2, 139}) {
    EXPECT_FALSE((DockerState{"a", std::nullopt, false, false, code}.stoppedQuietly()));
  }
  EXPECT_FALSE((DockerState{"a", std::nullopt, true, false, 0}.stoppedQuietly()));
  EXPECT_FALSE((DockerState{"a", std::nullopt, true, false, std::nullopt}.stoppedQuietly()));
}

}  // namespace
}  // namespace tobrisk
