#include "platform/Workspace.h"

#include <gtest/gtest.h>

namespace tobrisk {
namespace {

TEST(Workspace, OnlyHttpAndHttpsLinksCountAsWebLinks) {
  const std::pair<const char*, bool> cases[] = {
      {"https://github.com/o/r/pull/1", true},
      {"HTTP://example.com", true},
      {"http://localhost:3000/", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"tobrisk://alert?title=x", false},
      {"/usr/bin/true", false},
      {"https:no-host", false},
      {"", false},
      {"ht tp://x", false},
  };
  for (auto [link, web] : cases) {
    SCOPED_TRACE(link);
    EXPECT_EQ(isWebLink(link), web);
  }
}

TEST(Workspace, DesktopRefusesAnythingButAWebLink) {
  DesktopWorkspace desktop;
  EXPECT_FALSE(desktop.openLink("file:///bin/sh"));
  EXPECT_FALSE(desktop.openLink("/bin/sh"));
}

}  // namespace
}  // namespace tobrisk
