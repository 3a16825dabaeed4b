#include <gtest/gtest.h>

#include <algorithm>

#include "TestSupport.h"
#include "platform/GraphicalSession.h"

namespace tobrisk {
namespace {

TEST(GraphicalSession, AsksForX11WhereThereIsADisplayAndSaysWhyNotElsewhere) {
  struct Case {
    const char* name;
    const char *qpa, *display, *wayland;
    std::optional<std::string> platform;
    bool refused;
  };
  const Case cases[] = {
      {"X11 session", nullptr, ":0", nullptr, "xcb", false},
      {"Wayland with XWayland", nullptr, ":1", "wayland-0", "xcb", false},
      {"empty platform counts as unset", "", ":0", nullptr, "xcb", false},
      {"the user's platform stands", "offscreen", nullptr, nullptr, std::nullopt, false},
      {"the user's Wayland stands", "wayland", ":0", "wayland-0", std::nullopt, false},
      {"Wayland without XWayland", nullptr, nullptr, "wayland-0", std::nullopt, true},
      {"empty display is none", nullptr, "", "wayland-0", std::nullopt, true},
      {"no graphical session", nullptr, nullptr, nullptr, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GraphicalSession session = GraphicalSession::choose(c.qpa, c.display, c.wayland);
    EXPECT_EQ(session.platform, c.platform);
    EXPECT_EQ(session.refusal.has_value(), c.refused);
  }
}

// The built app, started as from a console without a desktop: one line, exit 1, no abort.
TEST(GraphicalSessionProgram, AppWithoutADisplaySaysSoInOneLineAndExitsOne) {
  test::ScopedTempDir dir;
  struct Case {
    const char* name;
    test::Environment extra;
    const char* needle;
  };
  const Case cases[] = {
      {"console", {}, "graphical session"},
      {"Wayland only", {{"WAYLAND_DISPLAY", "wayland-0"}}, "XWayland"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ProgramRun run;
    run.argv = {TOBRISK_APP_BINARY};
    test::Environment env = {{"HOME", (dir.path() / "home").string()},
                             {"TOBRISK_HOME", (dir.path() / "support").string()},
                             {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
                             {"PATH", "/usr/bin:/bin"}};
    env.insert(c.extra.begin(), c.extra.end());
    run.env = env;
    run.timeoutSeconds = 20;
    const test::ProgramResult result = test::runProgram(run);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find(c.needle), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty());
  }
}

}  // namespace
}  // namespace tobrisk
