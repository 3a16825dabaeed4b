#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "installers/HookTarget.h"
#include "HookTestHome.h"
#include "TestSupport.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;

class HookTargetTest : public test::HookTestHome {};

TEST_F(HookTargetTest, EveryAgentHasItsOwnTargetAndOthersGetClaudes) {
  for (Source agent : allAgents) {
    SCOPED_TRACE(std::string(rawValue(agent)));
    EXPECT_EQ(HookTarget::target(agent).source, agent);
  }
  EXPECT_EQ(HookTarget::target(Source::codex), HookTarget::codex());
  for (Source other : {Source::build, Source::service, Source::git, Source::update}) {
    EXPECT_EQ(HookTarget::target(other), HookTarget::claude());
  }
}

TEST_F(HookTargetTest, FilesKindsAndBlockingEvents) {
  struct Case {
    HookTarget target;
    std::string file;
    HookTarget::Kind kind;
    bool owns;
    std::set<std::string> blocking;
    std::size_t events;
  };
  using K = HookTarget::Kind;
  const Case cases[] = {
      {HookTarget::claude(), ".claude/settings.json", K::json, false, {"PermissionRequest"}, 12},
      {HookTarget::codex(), ".codex/hooks.json", K::json, false, {"PermissionRequest"}, 10},
      {HookTarget::grok(), ".grok/hooks/tobrisk.json", K::json, true, {"PreToolUse"}, 11},
      {HookTarget::commandCode(), ".commandcode/settings.json", K::json, false, {}, 4},
      {HookTarget::devin(), ".config/devin/config.json", K::json, false, {"PermissionRequest"}, 8},
      {HookTarget::qwen(), ".qwen/settings.json", K::json, false, {"PermissionRequest"}, 12},
      {HookTarget::copilot(),
       ".copilot/hooks/tobrisk.json",
       K::copilot,
       true,
       {"PermissionRequest"},
       8},
      {HookTarget::pi(), ".pi/agent/extensions/tobrisk.ts", K::piExtension, true, {}, 5},
      {HookTarget::kimi(), ".kimi/config.toml", K::kimiTOML, false, {}, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(c.target.fileURL, home() / c.file);
    EXPECT_EQ(c.target.kind, c.kind);
    EXPECT_EQ(c.target.ownsFile, c.owns);
    EXPECT_EQ(c.target.blockingEvents, c.blocking);
    EXPECT_EQ(c.target.events.size(), c.events);
    EXPECT_EQ(c.target.container, std::vector<std::string>{"hooks"});
    EXPECT_EQ(c.target.enableFlag, std::nullopt);
  }
  EXPECT_EQ(HookTarget::qwen().events, HookTarget::claude().events);
  EXPECT_EQ(HookTarget::devin().events[6], "PostCompaction");
  EXPECT_EQ(
      HookTarget::copilot().events,
      (std::vector<std::string>{"SessionStart", "SessionEnd", "UserPromptSubmit", "PreToolUse",
                                "PostToolUse", "PermissionRequest", "Notification", "Stop"}));
}

TEST_F(HookTargetTest, TimeOutsPerEvent) {
  EXPECT_EQ(HookTarget::claude().timeout("PermissionRequest"), 130);
  EXPECT_EQ(HookTarget::claude().timeout("SessionEnd"), 5);
  EXPECT_EQ(HookTarget::codex().timeout("SessionEnd"), 3);
  EXPECT_EQ(HookTarget::codex().timeout("Interrupt"), 3);
  EXPECT_EQ(HookTarget::codex().timeout("Stop"), 5);
  for (const std::string& event : HookTarget::commandCode().events) {
    EXPECT_EQ(HookTarget::commandCode().timeout(event), 5);
  }
  // Built from its first fields, the rest take their defaults.
  HookTarget bare(Source::grok, "/f", {"A"});
  EXPECT_EQ(bare.kind, HookTarget::Kind::json);
  EXPECT_EQ(bare.container, std::vector<std::string>{"hooks"});
  EXPECT_EQ(bare.timeout("A"), 5);
}

TEST_F(HookTargetTest, KimiUsesKimiCodeOnlyWhenItAloneExists) {
  EXPECT_EQ(HookTarget::kimi().fileURL, home() / ".kimi" / "config.toml");
  test::writeFile(home() / ".kimi-code" / "config.toml", "");
  EXPECT_EQ(HookTarget::kimi().fileURL, home() / ".kimi-code" / "config.toml");
  test::writeFile(home() / ".kimi" / "config.toml", "");
  EXPECT_EQ(HookTarget::kimi().fileURL, home() / ".kimi" / "config.toml");
}

}  // namespace
}  // namespace tobrisk
