#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "HookTestHome.h"
#include "foundation/OrderedJSON.h"
#include "installers/StatusLineInstaller.h"
#include "TestSupport.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using StatusLineInstaller::Status;

class StatusLineInstallerTest : public test::HookTestHome {
 protected:
  const HookTarget claude_ = HookTarget::claude();
  const fs::path saved_ = StatusLineInstaller::originalFile();

  void writeSettings(const std::string& statusLine) {
    test::writeFile(claude_.fileURL, "{\n  \"model\": \"opus\",\n  \"statusLine\": " + statusLine +
                                         ",\n  \"theme\": \"dark\"\n}\n");
  }
};

const std::string ours =
    R"({"type": "command", "command": "'/s/bin/tobrisk-hook' --statusline", "padding": 0})";

TEST_F(StatusLineInstallerTest, OnlyTheRelaysStatusLineIsOurs) {
  EXPECT_EQ(StatusLineInstaller::status(claude_), Status::off());
  writeSettings(R"({"type": "command", "command": "~/.claude/statusline.sh"})");
  EXPECT_EQ(StatusLineInstaller::status(claude_), Status::off());
  writeSettings(R"({"command": "tobrisk-hook --source claude"})");
  EXPECT_EQ(StatusLineInstaller::status(claude_), Status::off());
  writeSettings(ours);
  EXPECT_EQ(StatusLineInstaller::status(claude_), Status::on());
  test::writeFile(claude_.fileURL, "{ // not JSON");
  EXPECT_EQ(StatusLineInstaller::status(claude_), Status::unreadable(JSONParseError(2).what()));
}

TEST_F(StatusLineInstallerTest, UninstallPutsTheSavedLineBackInItsPlace) {
  writeSettings(ours);
  test::writeFile(saved_, R"({"type":"command","command":"~/bin/line \"$1\"","padding":2})");
  StatusLineInstaller::uninstall(claude_, saved_);
  EXPECT_EQ(test::readFile(claude_.fileURL),
            "{\n  \"model\": \"opus\",\n  \"statusLine\": {\n    \"type\": \"command\",\n"
            "    \"command\": \"~/bin/line \\\"$1\\\"\",\n    \"padding\": 2\n  },\n"
            "  \"theme\": \"dark\"\n}\n");
  EXPECT_FALSE(fs::exists(saved_));
  EXPECT_EQ(backups().size(), 1u);
}

TEST_F(StatusLineInstallerTest, UninstallKeepsTheFilesIndentationAndLineEnding) {
  test::writeFile(claude_.fileURL, "{\r\n    \"model\": \"opus\",\r\n    \"statusLine\": " + ours +
                                       ",\r\n    \"theme\": \"dark\"\r\n}\r\n");
  test::writeFile(saved_, R"({"type":"command","command":"~/bin/line"})");
  StatusLineInstaller::uninstall(claude_, saved_);
  EXPECT_EQ(test::readFile(claude_.fileURL),
            "{\r\n    \"model\": \"opus\",\r\n    \"statusLine\": {\r\n        \"type\": "
            "\"command\",\r\n        \"command\": \"~/bin/line\"\r\n    },\r\n    \"theme\": "
            "\"dark\"\r\n}\r\n");
}

TEST_F(StatusLineInstallerTest, UninstallRemovesTheLineWhenNothingValidWasSaved) {
  for (const char* savedText : {static_cast<const char*>(nullptr), "not json", "\xff"}) {
    writeSettings(ours);
    if (savedText) test::writeFile(saved_, savedText);
    StatusLineInstaller::uninstall(claude_, saved_);
    EXPECT_EQ(test::readFile(claude_.fileURL),
              "{\n  \"model\": \"opus\",\n  \"theme\": \"dark\"\n}\n");
    EXPECT_FALSE(fs::exists(saved_));
  }
}

TEST_F(StatusLineInstallerTest, UninstallLeavesAnyOtherLineAndUnreadableFilesAlone) {
  const std::string userLine = R"({"type": "command", "command": "~/.claude/statusline.sh"})";
  writeSettings(userLine);
  const std::string before = test::readFile(claude_.fileURL);
  test::writeFile(saved_, "{}");
  StatusLineInstaller::uninstall(claude_, saved_);
  EXPECT_EQ(test::readFile(claude_.fileURL), before);
  EXPECT_TRUE(fs::exists(saved_));
  EXPECT_TRUE(backups().empty());

  test::writeFile(claude_.fileURL, "{\"statusLine\": " + ours + ",}");
  EXPECT_THROW(StatusLineInstaller::uninstall(claude_, saved_), Error);
  EXPECT_TRUE(fs::exists(saved_));
  EXPECT_TRUE(backups().empty());
}

TEST_F(StatusLineInstallerTest, OriginalCommandIsTheSavedCommandText) {
  struct Case {
    std::string text;
    std::optional<std::string> command;
  };
  const Case cases[] = {
      {R"({"type": "command", "command": "ccstatus --color"})", "ccstatus --color"},
      {R"({"command": 5})", std::nullopt},
      {R"(["command"])", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test::writeFile(saved_, c.text);
    EXPECT_EQ(StatusLineInstaller::originalCommand(saved_), c.command);
  }
  fs::remove(saved_);
  EXPECT_EQ(StatusLineInstaller::originalCommand(saved_), std::nullopt);
}

}  // namespace
}  // namespace tobrisk
