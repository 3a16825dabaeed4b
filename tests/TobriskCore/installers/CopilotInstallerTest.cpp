#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "installers/CopilotInstaller.h"
#include "HookTestHome.h"
#include "foundation/OrderedJSON.h"
#include "TestSupport.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using HookInstaller::Status;

class CopilotInstallerTest : public test::HookTestHome {
 protected:
  const HookTarget copilot_ = HookTarget::copilot();
};

TEST_F(CopilotInstallerTest, WritesVersionOneAndAFlatEntryPerEvent) {
  HookInstaller::install(copilot_, "/h/tobrisk-hook");
  const std::string text = test::readFile(copilot_.fileURL);
  ASSERT_EQ(text.back(), '\n');
  const JSONValue doc = OrderedJSON::parse(text);
  EXPECT_EQ(doc.objectValue()->front().key, "version");
  EXPECT_EQ(doc["version"]->numberText(), "1");
  const JSONValue::Object& hooks = *doc["hooks"]->objectValue();
  ASSERT_EQ(hooks.size(), 8u);
  for (std::size_t i = 0; i < hooks.size(); ++i) {
    SCOPED_TRACE(hooks[i].key);
    EXPECT_EQ(hooks[i].key, copilot_.events[i]);
    const JSONValue& entry = (*hooks[i].value.arrayValue())[0];
    EXPECT_EQ(OrderedJSON::compact(entry),
              R"({"type":"command","bash":"TOBRISK_MANAGED=1 '/h/tobrisk-hook' --source copilot",)"
              R"("timeoutSec":)" +
                  std::string(hooks[i].key == "PermissionRequest" ? "130" : "5") + "}");
  }
  HookInstaller::uninstall(copilot_);
  EXPECT_FALSE(fs::exists(copilot_.fileURL));
}

TEST_F(CopilotInstallerTest, StatusFollowsTheRelayAndTreatsTheOldEventNamesAsStale) {
  EXPECT_EQ(HookInstaller::status(copilot_, relay_), Status::notInstalled());
  HookInstaller::install(copilot_, relay_);
  EXPECT_EQ(HookInstaller::status(copilot_, relay_), Status::installed());
  EXPECT_EQ(HookInstaller::status(copilot_, "/elsewhere/tobrisk-hook"), Status::stale());

  // The file an earlier version wrote under Copilot's lower-camel-case names.
  const std::vector<std::string> old = {"sessionStart", "sessionEnd",  "userPromptSubmitted",
                                        "preToolUse",   "postToolUse", "permissionRequest",
                                        "notification", "agentStop"};
  HookInstaller::write(
      HookInstaller::copilotRoot(old, HookInstaller::command(Source::copilot, relay_),
                                 {"permissionRequest"}),
      copilot_.fileURL, true);
  EXPECT_EQ(HookInstaller::status(copilot_, relay_), Status::stale());
  HookInstaller::install(copilot_, relay_);
  EXPECT_EQ(HookInstaller::status(copilot_, relay_), Status::installed());
  EXPECT_EQ(HookInstaller::installedEvents(OrderedJSON::parse(test::readFile(copilot_.fileURL)),
                                           {"hooks"}),
            copilot_.events);
}

TEST_F(CopilotInstallerTest, ForeignEntriesInTheFileSurviveInstallAndUninstall) {
  HookInstaller::install(copilot_, relay_);
  JSONValue doc = OrderedJSON::parse(test::readFile(copilot_.fileURL));
  JSONValue& stop = *(*doc["hooks"])["Stop"];
  stop.arrayValue()->insert(stop.arrayValue()->begin(),
                            OrderedJSON::parse(R"({"type": "command", "bash": "say done"})"));
  HookInstaller::write(doc, copilot_.fileURL, false);

  HookInstaller::install(copilot_, relay_);
  EXPECT_EQ(HookInstaller::status(copilot_, relay_), Status::installed());
  JSONValue again = OrderedJSON::parse(test::readFile(copilot_.fileURL));
  EXPECT_EQ(HookInstaller::managedCommands(again, {"hooks"}).size(), 8u);
  EXPECT_EQ(OrderedJSON::compact((*(*again["hooks"])["Stop"]->arrayValue())[0]),
            R"({"type":"command","bash":"say done"})");

  HookInstaller::uninstall(copilot_);
  ASSERT_TRUE(fs::exists(copilot_.fileURL));
  EXPECT_EQ(OrderedJSON::compact(OrderedJSON::parse(test::readFile(copilot_.fileURL))),
            R"({"version":1,"hooks":{"Stop":[{"type":"command","bash":"say done"}]}})");
}

// A member someone added beside "version" and "hooks" is theirs: install keeps it and uninstall
// leaves a file holding it rather than deleting it.
TEST_F(CopilotInstallerTest, ForeignMembersBesideTheHooksSurvive) {
  test::writeFile(copilot_.fileURL, R"({"version": 1, "disableAllHooks": false, "hooks": {}})");
  HookInstaller::install(copilot_, relay_);
  EXPECT_EQ(HookInstaller::status(copilot_, relay_), Status::installed());
  JSONValue doc = OrderedJSON::parse(test::readFile(copilot_.fileURL));
  ASSERT_NE(doc["disableAllHooks"], nullptr);
  EXPECT_EQ(doc.objectValue()->at(1).key, "disableAllHooks");

  HookInstaller::uninstall(copilot_);
  ASSERT_TRUE(fs::exists(copilot_.fileURL));
  EXPECT_EQ(OrderedJSON::compact(OrderedJSON::parse(test::readFile(copilot_.fileURL))),
            R"({"version":1,"disableAllHooks":false})");
}

TEST_F(CopilotInstallerTest, AFileThatDoesNotParseIsNotOverwritten) {
  test::writeFile(copilot_.fileURL, "{\"version\": 1, \"hooks\": {");
  EXPECT_EQ(HookInstaller::status(copilot_, relay_).kind, Status::Kind::unreadable);
  EXPECT_THROW(HookInstaller::install(copilot_, relay_), Error);
  EXPECT_THROW(HookInstaller::uninstall(copilot_), Error);
  EXPECT_EQ(test::readFile(copilot_.fileURL), "{\"version\": 1, \"hooks\": {");
}

}  // namespace
}  // namespace tobrisk
