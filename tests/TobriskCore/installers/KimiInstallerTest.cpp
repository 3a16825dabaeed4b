#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "HookTestHome.h"
#include "installers/KimiInstaller.h"
#include "TestSupport.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using HookInstaller::Status;

class KimiInstallerTest : public test::HookTestHome {
 protected:
  std::string block() const {
    return HookInstaller::kimiBlock(HookTarget::kimi().events,
                                    HookInstaller::command(Source::kimi, relay_));
  }
};

TEST(KimiBlock, HasFiveLinesPerEventBetweenTheMarkers) {
  EXPECT_EQ(HookInstaller::kimiBlock({"Stop", "PreCompact"}, "TOBRISK_MANAGED=1 '/h/tobrisk-hook'"),
            "# >>> tobrisk hooks (managed, do not edit) >>>\n"
            "[[hooks]]\nevent = \"Stop\"\ncommand = \"TOBRISK_MANAGED=1 '/h/tobrisk-hook'\"\n"
            "timeout = 5\n\n"
            "[[hooks]]\nevent = \"PreCompact\"\ncommand = \"TOBRISK_MANAGED=1 '/h/tobrisk-hook'\"\n"
            "timeout = 5\n\n"
            "# <<< tobrisk hooks <<<");
}

TEST(KimiBlock, QuotingEscapesEverythingThatCouldEndTheStringOrTheLine) {
  struct Case {
    std::string text, quoted;
  };
  const Case cases[] = {
      {R"(/a"b\c)", R"("/a\"b\\c")"},
      {"/new\nline", R"("/new\nline")"},
      {"tab\tcr\rbell\x07"
       "del\x7f",
       R"("tab\tcr\rbell\u0007del\u007F")"},
      {"é 😀", "\"é 😀\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HookInstaller::tomlQuoted(c.text), c.quoted);
  }
}

TEST_F(KimiInstallerTest, InstallAndUninstallTouchNothingOutsideTheBlock) {
  const HookTarget kimi = HookTarget::kimi();
  test::writeFile(kimi.fileURL, "model = x", 0600);
  HookInstaller::install(kimi, relay_);
  EXPECT_EQ(test::readFile(kimi.fileURL), "model = x\n\n" + block() + "\n");
  EXPECT_EQ(test::fileMode(kimi.fileURL), 0600);
  EXPECT_EQ(HookInstaller::status(kimi, relay_), Status::installed());
  HookInstaller::install(kimi, relay_);
  EXPECT_EQ(test::readFile(kimi.fileURL), "model = x\n\n" + block() + "\n");
  HookInstaller::uninstall(kimi);
  EXPECT_EQ(test::readFile(kimi.fileURL), "model = x\n");
  EXPECT_EQ(backups().size(), 3u);

  // Foreign [[hooks]] tables and other tables, before and after, stay byte for byte.
  const std::string user =
      "# my config\r\n[[hooks]]\nevent = \"Stop\"\ncommand = \"notify-send done\"\n\n"
      "[server]\nhooks = []\nport = 8080\n";
  test::writeFile(kimi.fileURL, user);
  HookInstaller::install(kimi, relay_);
  EXPECT_EQ(test::readFile(kimi.fileURL), user + "\n" + block() + "\n");
  HookInstaller::uninstall(kimi);
  EXPECT_EQ(test::readFile(kimi.fileURL), user);
}

TEST_F(KimiInstallerTest, MissingConfigurationIsCreatedWithJustTheBlock) {
  HookInstaller::install(HookTarget::kimi(), relay_);
  EXPECT_EQ(test::readFile(home() / ".kimi" / "config.toml"), block() + "\n");
  EXPECT_FALSE(fs::exists(home() / ".kimi-code"));
  HookInstaller::uninstall(HookTarget::kimi());
  EXPECT_EQ(test::readFile(home() / ".kimi" / "config.toml"), "");
}

TEST_F(KimiInstallerTest, HooksDefinedAnotherWayAreRefusedOrDropped) {
  const HookTarget kimi = HookTarget::kimi();
  struct Case {
    std::string text;
    std::string error;  // empty: installed
  };
  const Case cases[] = {
      {"model = x\nhooks = []\n", ""},
      {"hooks=[ ]\n[[hooks]]\nevent = \"Stop\"\n", ""},
      {"model = x\nhooks = [{ event = \"Stop\", command = \"x\" }]\n", "sets `hooks = …` inline"},
      {"  hooks\t= [\n  { event = \"Stop\" },\n]\n", "sets `hooks = …` inline"},
      {"[hooks]\nStop = \"x\"\n", "has a [hooks] table"},
      {"[ hooks . extra ]\na = 1\n", "has a [hooks] table"},
      {"hooks.Stop = \"x\"\n", "has a [hooks] table"},
      // TOML's quoted keys name the same key; [[hooks]] after them would not parse.
      {"\"hooks\" = [{ event = \"Stop\" }]\n", "sets `hooks = …` inline"},
      {"'hooks'.Stop = \"x\"\n", "has a [hooks] table"},
      // Before any [[hooks]], [[hooks.matchers]] makes hooks a table; after one it is fine.
      {"[[hooks.matchers]]\nname = \"x\"\n", "has a [hooks] table"},
      {"[[hooks]]\nevent = \"Stop\"\n[[hooks.matchers]]\nname = \"x\"\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test::writeFile(kimi.fileURL, c.text);
    if (c.error.empty()) {
      HookInstaller::install(kimi, relay_);
      const std::string written = test::readFile(kimi.fileURL);
      EXPECT_EQ(written.find("hooks = []"), std::string::npos);
      EXPECT_EQ(written.find("hooks=[ ]"), std::string::npos);
      EXPECT_EQ(HookInstaller::status(kimi, relay_), Status::installed());
      continue;
    }
    try {
      HookInstaller::install(kimi, relay_);
      ADD_FAILURE() << "installed";
    } catch (const Error& error) {
      EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
    }
    EXPECT_EQ(test::readFile(kimi.fileURL), c.text);
  }
  try {
    test::writeFile(kimi.fileURL, "hooks = [1]\n");
    HookInstaller::install(kimi, relay_);
  } catch (const Error& error) {
    EXPECT_STREQ(
        error.what(),
        "config.toml already sets `hooks = …` inline; convert it to [[hooks]] tables first.");
  }
}

TEST_F(KimiInstallerTest, StatusNeedsTheWholeBlockAndTheCurrentCommand) {
  const HookTarget kimi = HookTarget::kimi();
  const std::string start = std::string(HookInstaller::kimiStartMarker);
  struct Case {
    std::string name, text;
    Status status;
  };
  const std::string full = block();
  const Case cases[] = {
      {"no marker", "model = x\n", Status::notInstalled()},
      {"no end marker", full.substr(0, full.size() - 23), Status::notInstalled()},
      {"one event missing",
       HookInstaller::kimiBlock({"SessionStart"}, HookInstaller::command(Source::kimi, relay_)),
       Status::stale()},
      {"other relay",
       HookInstaller::kimiBlock(kimi.events,
                                HookInstaller::command(Source::kimi, "/old/tobrisk-hook")),
       Status::stale()},
      {"not UTF-8", "model = \"\xff\"\n" + full, Status::unreadable("not UTF-8")},
      {"complete", "a = 1\n\n" + full + "\n", Status::installed()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(kimi.fileURL, c.text);
    EXPECT_EQ(HookInstaller::status(kimi, relay_), c.status);
  }
  // A block without its end marker is not removed either.
  test::writeFile(kimi.fileURL, cases[1].text);
  HookInstaller::uninstall(kimi);
  EXPECT_EQ(test::readFile(kimi.fileURL), cases[1].text);
  // A file that is not UTF-8 is neither rewritten nor treated as removed.
  test::writeFile(kimi.fileURL, cases[4].text);
  EXPECT_THROW(HookInstaller::install(kimi, relay_), Error);
  HookInstaller::uninstall(kimi);
  EXPECT_EQ(test::readFile(kimi.fileURL), cases[4].text);
}

// A block whose end marker was deleted by hand: installing adds a whole new block, and removing it
// later takes only that block, not the user's lines after the orphaned start marker.
TEST_F(KimiInstallerTest, AnOrphanedStartMarkerNeverSwallowsTheUsersLines) {
  const HookTarget kimi = HookTarget::kimi();
  const std::string user = "model = x\n" + std::string(HookInstaller::kimiStartMarker) +
                           "\n[[hooks]]\nevent = \"Stop\"\n\n[user]\nname = \"me\"\n";
  test::writeFile(kimi.fileURL, user);
  EXPECT_EQ(HookInstaller::status(kimi, relay_), Status::notInstalled());
  HookInstaller::install(kimi, relay_);
  EXPECT_EQ(HookInstaller::status(kimi, relay_), Status::installed());
  EXPECT_EQ(test::readFile(kimi.fileURL), user + "\n" + block() + "\n");
  HookInstaller::uninstall(kimi);
  EXPECT_EQ(test::readFile(kimi.fileURL), user);
}

TEST_F(KimiInstallerTest, ARelayPathWithQuotesAndANewlineStaysOneTOMLString) {
  const fs::path odd = temp_.path() / "it's \"odd\"\nhere" / "tobrisk-hook";
  test::writeFile(odd, "#!/bin/sh\n", 0755);
  HookInstaller::install(HookTarget::kimi(), odd);
  const std::string text = test::readFile(HookTarget::kimi().fileURL);
  EXPECT_NE(text.find(R"(command = "TOBRISK_MANAGED=1 ')" + temp_.path().string() +
                      R"(/it'\\''s \"odd\"\nhere/tobrisk-hook' --source kimi")"),
            std::string::npos)
      << text;
  EXPECT_EQ(HookInstaller::status(HookTarget::kimi(), odd), Status::installed());
}

}  // namespace
}  // namespace tobrisk
