#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "installers/HookInstaller.h"
#include "HookTestHome.h"
#include "foundation/OrderedJSON.h"
#include "TestSupport.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using HookInstaller::Status;

const HookInstaller::KeyPath hooksPath = {"hooks"};

JSONValue parsed(const fs::path& file) { return OrderedJSON::parse(test::readFile(file)); }

class HookInstallerTest : public test::HookTestHome {};

TEST(HookCommand, QuotesThePathAndAddsThePpidForClaudeAndCodexOnly) {
  struct Case {
    Source source;
    std::string path, line;
  };
  const Case cases[] = {
      {Source::codex, "/Users/a/tobrisk-hook",
       "TOBRISK_MANAGED=1 '/Users/a/tobrisk-hook' --source codex --ppid \"$PPID\""},
      {Source::claude, "/tmp/it's/tobrisk-hook",
       "TOBRISK_MANAGED=1 '/tmp/it'\\''s/tobrisk-hook' --source claude --ppid \"$PPID\""},
      {Source::commandcode, "/a b/$HOME/`x`/tobrisk-hook",
       "TOBRISK_MANAGED=1 '/a b/$HOME/`x`/tobrisk-hook' --source commandcode"},
      {Source::kimi, "/h/tobrisk-hook", "TOBRISK_MANAGED=1 '/h/tobrisk-hook' --source kimi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(HookInstaller::command(c.source, c.path), c.line);
  }
}

TEST(HookOwnEntry, NeedsTheMarkerAndTheRelayNameInItsCommandText) {
  struct Case {
    std::string entry;
    bool own;
  };
  const Case cases[] = {
      {R"({"command": "TOBRISK_MANAGED=1 '/x/tobrisk-hook' --source grok"})", true},
      {R"({"type": "command", "bash": "TOBRISK_MANAGED=1 /x/tobrisk-hook"})", true},
      {R"({"command": "/x/tobrisk-hook --source claude"})", false},
      {R"({"command": "TOBRISK_MANAGED=1 other-tool"})", false},
      // The first "command" decides, even when "bash" would match.
      {R"({"command": 5, "bash": "TOBRISK_MANAGED=1 /x/tobrisk-hook"})", false},
      {R"({"command": "echo", "command": "TOBRISK_MANAGED=1 /x/tobrisk-hook"})", false},
      {R"({"cmd": "TOBRISK_MANAGED=1 /x/tobrisk-hook"})", false},
      {R"(["TOBRISK_MANAGED=1 /x/tobrisk-hook"])", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(HookInstaller::isOwnEntry(OrderedJSON::parse(c.entry)), c.own);
  }
}

TEST(HookKeyPath, WalksFirstMembersAndCreatesObjectsOnTheWay) {
  JSONValue doc = OrderedJSON::parse(R"({"a": {"b": 1}, "a": 2, "c": 3})");
  ASSERT_NE(HookInstaller::valueAt(doc, {"a", "b"}), nullptr);
  EXPECT_EQ(HookInstaller::valueAt(doc, {"a", "b"})->numberText(), "1");
  EXPECT_EQ(HookInstaller::valueAt(doc, {"c", "d"}), nullptr);
  EXPECT_EQ(HookInstaller::valueAt(doc, {}), &doc);

  HookInstaller::setAt(doc, {"a", "x"}, JSONValue::boolean(true));
  HookInstaller::setAt(doc, {"c", "y", "z"}, JSONValue::integer(7));
  HookInstaller::setAt(doc, {}, JSONValue::integer(9));
  EXPECT_EQ(OrderedJSON::compact(doc), R"({"a":{"b":1,"x":true},"a":2,"c":{"y":{"z":7}}})");
}

// Every realistic settings file survives install, re-install and uninstall: only the system's
// entries come and go.
TEST_F(HookInstallerTest, CorpusRoundTripsKeepEverythingButTheSystemsEntries) {
  struct Case {
    std::string file;
    HookTarget (*target)();
  };
  const Case cases[] = {
      {"claude-full.json", &HookTarget::claude},
      {"claude-no-final-newline.json", &HookTarget::claude},
      {"claude-duplicates.json", &HookTarget::claude},
      {"claude-stale-own.json", &HookTarget::claude},
      {"codex-hooks.json", &HookTarget::codex},
      {"qwen-escapes-four-spaces.json", &HookTarget::qwen},
      {"devin-config.json", &HookTarget::devin},
      {"commandcode-settings.json", &HookTarget::commandCode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const HookTarget target = c.target();
    const std::string original = corpus(c.file);
    ASSERT_FALSE(original.empty());
    test::writeFile(target.fileURL, original, 0600);
    const JSONValue foreign = HookInstaller::removing(OrderedJSON::parse(original), hooksPath);
    const bool hadOwn = !(foreign == OrderedJSON::parse(original));
    fs::remove_all(backupsFolder());

    EXPECT_EQ(HookInstaller::status(target, relay_),
              hadOwn ? Status::stale() : Status::notInstalled());
    for (int round = 0; round < 2; ++round) {
      HookInstaller::install(target, relay_);
      EXPECT_EQ(HookInstaller::status(target, relay_), Status::installed());
      JSONValue installed = parsed(target.fileURL);
      EXPECT_EQ(HookInstaller::managedCommands(installed, hooksPath),
                std::vector<std::string>(target.events.size(),
                                         HookInstaller::command(target.source, relay_)));
      EXPECT_EQ(HookInstaller::removing(installed, hooksPath), foreign);
      EXPECT_EQ(test::fileMode(target.fileURL), 0600);
      EXPECT_EQ(test::readFile(target.fileURL).back() == '\n', original.back() == '\n');
    }
    HookInstaller::uninstall(target);
    const std::string after = test::readFile(target.fileURL);
    EXPECT_EQ(OrderedJSON::parse(after), foreign);
    EXPECT_EQ(after.back() == '\n', original.back() == '\n');
    EXPECT_EQ(test::fileMode(target.fileURL), 0600);
    const OrderedJSON::Layout layout = OrderedJSON::layoutOf(original);
    std::string canonical =
        OrderedJSON::serialize(OrderedJSON::parse(original), layout.indent, layout.lineEnding);
    if (original.back() == '\n') canonical += layout.lineEnding;
    if (!hadOwn && canonical == original) {
      EXPECT_EQ(after, original);
    }
    EXPECT_EQ(HookInstaller::status(target, relay_), Status::notInstalled());
    EXPECT_EQ(backups().size(), 3u);
  }
}

// The same settings in another indentation unit and line ending: every line's leading run of
// spaces (one per level in `oneSpace`) becomes that many units.
std::string laidOut(std::string_view oneSpace, std::string_view unit, std::string_view lineEnding) {
  std::string out;
  for (std::size_t start = 0; start < oneSpace.size();) {
    std::size_t end = oneSpace.find('\n', start);
    std::string_view line = oneSpace.substr(start, end - start);
    const std::size_t depth = line.find_first_not_of(' ');
    for (std::size_t k = 0; k < depth; ++k) out += unit;
    out += line.substr(depth);
    if (end == std::string_view::npos) break;
    out += lineEnding;
    start = end + 1;
  }
  return out;
}

// A user who keeps dotfiles in git sees only the system's lines come and go, whatever indentation
// and line ending the file had.
TEST_F(HookInstallerTest, InstallThenUninstallGivesBackTheSameBytesInTheFilesOwnLayout) {
  const std::string settings = R"({
 "ui": {
  "theme": "Qwen Dark",
  "hideTips": false
 },
 "hooks": {
  "PreToolUse": [
   {
    "matcher": "Bash",
    "hooks": [
     {
      "type": "command",
      "command": "lint-check \"$1\"",
      "timeout": 10
     }
    ]
   }
  ]
 },
 "mcpServers": {},
 "allowed": [],
 "temperature": 0.20
}
)";
  const std::string copilotFile = R"({
 "version": 1,
 "hooks": {
  "Stop": [
   {
    "type": "command",
    "bash": "say done",
    "timeoutSec": 5
   }
  ]
 }
}
)";
  struct Layout {
    std::string_view name, unit, lineEnding;
  };
  const Layout layouts[] = {{"one space", " ", "\n"},
                            {"four spaces", "    ", "\n"},
                            {"tabs", "\t", "\n"},
                            {"CR LF", "  ", "\r\n"},
                            {"tabs, CR LF", "\t", "\r\n"}};
  const HookTarget targets[] = {HookTarget::qwen(), HookTarget::claude(), HookTarget::codex(),
                                HookTarget::copilot()};
  for (const Layout& layout : layouts) {
    for (const HookTarget& target : targets) {
      for (bool finalLineEnding : {true, false}) {
        SCOPED_TRACE(std::string(layout.name) + ", " + std::string(rawValue(target.source)) +
                     (finalLineEnding ? "" : ", no final line ending"));
        std::string original =
            laidOut(target.kind == HookTarget::Kind::copilot ? copilotFile : settings, layout.unit,
                    layout.lineEnding);
        if (!finalLineEnding) original.resize(original.size() - layout.lineEnding.size());
        test::writeFile(target.fileURL, original, 0600);

        HookInstaller::install(target, relay_);
        const std::string installed = test::readFile(target.fileURL);
        EXPECT_EQ(OrderedJSON::layoutOf(installed),
                  (OrderedJSON::Layout{std::string(layout.unit), std::string(layout.lineEnding)}));
        EXPECT_EQ(installed.ends_with(layout.lineEnding), finalLineEnding);
        if (layout.lineEnding == "\n") {
          EXPECT_EQ(installed.find('\r'), std::string::npos);
        }
        // Every line of the file is still there.
        EXPECT_EQ(installed.substr(0, installed.find("\"hooks\"")),
                  original.substr(0, original.find("\"hooks\"")));

        HookInstaller::uninstall(target);
        EXPECT_EQ(test::readFile(target.fileURL), original);
      }
    }
  }
}

// Codex runs hooks only after the user has reviewed them, and asks again after any change: a
// second install with the same relay changes no byte, also after the user added hooks of their
// own behind ours.
TEST_F(HookInstallerTest, ReinstallingCodexsHooksChangesNothing) {
  const HookTarget codex = HookTarget::codex();
  auto installTwice = [&](const std::string& name) {
    SCOPED_TRACE(name);
    HookInstaller::install(codex, relay_);
    const std::string first = test::readFile(codex.fileURL);
    HookInstaller::install(codex, relay_);
    EXPECT_EQ(test::readFile(codex.fileURL), first);
    EXPECT_EQ(HookInstaller::status(codex, relay_), Status::installed());
    return first;
  };
  installTwice("new file");
  test::writeFile(codex.fileURL, corpus("codex-hooks.json"));
  const std::string installed = installTwice("the user's file");

  JSONValue edited = OrderedJSON::parse(installed);
  JSONValue& hooks = *edited["hooks"];
  hooks["Stop"]->arrayValue()->push_back(
      OrderedJSON::parse(R"({"hooks": [{"type": "command", "command": "notify-send done"}]})"));
  hooks["SessionEnd"]->arrayValue()->push_back(
      OrderedJSON::parse(R"({"hooks": [{"type": "command", "command": "backup-log"}]})"));
  hooks.set("Notification", OrderedJSON::parse(R"([{"hooks": [{"command": "beep"}]}])"));
  HookInstaller::write(edited, codex.fileURL, true);
  const std::string added = test::readFile(codex.fileURL);
  installTwice("hooks added behind ours");
  EXPECT_EQ(test::readFile(codex.fileURL), added);

  // A different relay does change the entries, and only once.
  HookInstaller::install(codex, temp_.path() / "moved" / "tobrisk-hook");
  const std::string moved = test::readFile(codex.fileURL);
  EXPECT_NE(moved, added);
  HookInstaller::install(codex, temp_.path() / "moved" / "tobrisk-hook");
  EXPECT_EQ(test::readFile(codex.fileURL), moved);
}

TEST_F(HookInstallerTest, ForeignGroupsStayFirstAndOwnGroupsAreAppended) {
  const HookTarget target = HookTarget::claude();
  test::writeFile(target.fileURL, corpus("claude-full.json"));
  HookInstaller::install(target, relay_);
  const JSONValue doc = parsed(target.fileURL);
  const JSONValue& stop = *HookInstaller::valueAt(doc, {"hooks", "Stop"});
  ASSERT_EQ(stop.arrayValue()->size(), 2u);
  EXPECT_FALSE(HookInstaller::isOwnEntry((*(*stop.arrayValue())[0]["hooks"]->arrayValue())[0]));
  EXPECT_TRUE(HookInstaller::isOwnEntry((*(*stop.arrayValue())[1]["hooks"]->arrayValue())[0]));
  // Existing event members keep their place; new ones follow in the target's order.
  std::vector<std::string> keys;
  for (const JSONMember& m : *doc["hooks"]->objectValue()) keys.push_back(m.key);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 4),
            (std::vector<std::string>{"PreToolUse", "Stop", "Notification", "SessionStart"}));
}

TEST_F(HookInstallerTest, SymlinkedSettingsStayALinkToTheChangedFile) {
  const HookTarget target = HookTarget::claude();
  const fs::path real = home() / "dotfiles" / "claude.json";
  test::writeFile(real, corpus("claude-no-final-newline.json"), 0640);
  fs::create_directories(target.fileURL.parent_path());
  fs::create_symlink("../dotfiles/claude.json", target.fileURL);

  HookInstaller::install(target, relay_);
  EXPECT_TRUE(fs::is_symlink(target.fileURL));
  EXPECT_EQ(test::fileMode(real), 0640);
  EXPECT_EQ(HookInstaller::status(target, relay_), Status::installed());
  EXPECT_FALSE(fs::exists(home() / ".claude" / ".settings.json.tobrisk.tmp"));
  HookInstaller::uninstall(target);
  EXPECT_TRUE(fs::is_symlink(target.fileURL));
  EXPECT_EQ(test::readFile(real), corpus("claude-no-final-newline.json"));
  // The backup is a copy of the content, not of the link.
  ASSERT_FALSE(backups().empty());
  EXPECT_FALSE(fs::is_symlink(backupsFolder() / backups().front()));
}

TEST_F(HookInstallerTest, MissingFileIsCreatedHoldingOnlyTheHooks) {
  const HookTarget target = HookTarget::commandCode();
  HookInstaller::install(target, relay_);
  const std::string text = test::readFile(target.fileURL);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  JSONValue doc = OrderedJSON::parse(text);
  ASSERT_EQ(doc.objectValue()->size(), 1u);
  EXPECT_EQ(HookInstaller::installedEvents(doc, hooksPath), target.events);
  EXPECT_EQ(HookInstaller::managedTimeout(doc, hooksPath, "PreToolUse"), 5);
  EXPECT_TRUE(backups().empty());
  EXPECT_TRUE(text.starts_with("{\n  \"hooks\": {\n    \"SessionStart\": [\n")) << text;
}

TEST_F(HookInstallerTest, EmptyAndWhiteSpaceFilesAreAnEmptyObject) {
  for (const std::string text : {"", " \n\t\r\n", "\n"}) {
    SCOPED_TRACE(testing::PrintToString(text));
    const HookTarget target = HookTarget::claude();
    test::writeFile(target.fileURL, text);
    EXPECT_EQ(HookInstaller::status(target, relay_), Status::notInstalled());
    HookInstaller::install(target, relay_);
    const std::string written = test::readFile(target.fileURL);
    EXPECT_EQ(written.back(), '\n');
    EXPECT_EQ(OrderedJSON::parse(written).objectValue()->size(), 1u);
    HookInstaller::uninstall(target);
    EXPECT_EQ(test::readFile(target.fileURL), "{}\n");
  }
}

TEST_F(HookInstallerTest, WrongShapesAreReplacedOnInstallAndKeptInTheBackup) {
  const std::string texts[] = {
      "[1, 2]",
      "null",
      R"({"hooks": "not an object", "keep": 1})",
      R"({"hooks": {"Stop": {"hooks": []}, "Other": 7}})",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const HookTarget target = HookTarget::claude();
    test::writeFile(target.fileURL, text);
    fs::remove_all(backupsFolder());
    EXPECT_EQ(HookInstaller::status(target, relay_), Status::notInstalled());
    HookInstaller::install(target, relay_);
    EXPECT_EQ(HookInstaller::status(target, relay_), Status::installed());
    ASSERT_EQ(backups().size(), 1u);
    EXPECT_EQ(test::readFile(backupsFolder() / backups().front()), text);
  }
  // Members of other types beside the event lists are left in place.
  JSONValue doc = parsed(HookTarget::claude().fileURL);
  EXPECT_EQ((*HookInstaller::valueAt(doc, {"hooks", "Other"})).numberText(), "7");
}

TEST_F(HookInstallerTest, UnparsableOrUnreadableFilesAreNeverWritten) {
  struct Case {
    std::string name, text, message;
  };
  const Case cases[] = {
      {"comments", "{\n  // the user's note\n  \"model\": \"opus\"\n}\n",
       "Invalid JSON near byte 4"},
      {"trailing comma", R"({"a": 1,})", "Invalid JSON near byte 8"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "Invalid JSON near byte 0"},
      {"half written", R"({"hooks": {"Stop": [)", "Invalid JSON near byte 20"},
      {"not UTF-8", "{\"a\": \"caf\xE9\"}", "not UTF-8"},
  };
  const HookTarget target = HookTarget::claude();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(target.fileURL, c.text, 0600);
    Status status = HookInstaller::status(target, relay_);
    EXPECT_EQ(status.kind, Status::Kind::unreadable);
    EXPECT_NE(status.message.find(c.message), std::string::npos) << status.message;
    EXPECT_THROW(HookInstaller::install(target, relay_), Error);
    EXPECT_THROW(HookInstaller::uninstall(target), Error);
    EXPECT_EQ(test::readFile(target.fileURL), c.text);
    EXPECT_FALSE(fs::exists(backupsFolder()));
  }
  // A folder where the file should be cannot be read either.
  fs::remove(target.fileURL);
  fs::create_directories(target.fileURL);
  EXPECT_EQ(HookInstaller::status(target, relay_).kind, Status::Kind::unreadable);
  EXPECT_THROW(HookInstaller::install(target, relay_), Error);
  EXPECT_TRUE(fs::is_directory(target.fileURL));
}

// A relay path that is not UTF-8 cannot stand in the agents' text files: Kimi's TOML would stop
// parsing, and the JSON files would get a repaired path that never runs and never reads current.
TEST_F(HookInstallerTest, ARelayPathThatIsNotUTF8IsRefusedAndNothingIsWritten) {
  const fs::path relay = temp_.path() / "b\xE9n" / "tobrisk-hook";
  test::writeFile(relay, "#!/bin/sh\n", 0755);
  test::writeFile(HookTarget::kimi().fileURL, "model = \"k2\"\n", 0600);
  for (const HookTarget& target :
       {HookTarget::claude(), HookTarget::copilot(), HookTarget::kimi(), HookTarget::pi()}) {
    SCOPED_TRACE(target.fileURL.string());
    EXPECT_THROW(HookInstaller::install(target, relay), Error);
  }
  EXPECT_EQ(test::readFile(HookTarget::kimi().fileURL), "model = \"k2\"\n");
  EXPECT_FALSE(fs::exists(HookTarget::claude().fileURL));
  EXPECT_FALSE(fs::exists(HookTarget::copilot().fileURL));
  EXPECT_FALSE(fs::exists(HookTarget::pi().fileURL));
  EXPECT_FALSE(fs::exists(backupsFolder()));
}

// Each change turns an installed file stale, so the app's launch repair rewrites it.
TEST_F(HookInstallerTest, StaleWhenAnythingDiffersFromWhatInstallWrites) {
  using Edit = std::function<void(JSONValue&, const HookTarget&)>;
  auto entryOf = [](JSONValue& doc, const std::string& event) -> JSONValue& {
    JSONValue& list = *doc["hooks"]->operator[](event);
    return (*(*list.arrayValue())[0]["hooks"]->arrayValue())[0];
  };
  struct Case {
    std::string name;
    HookTarget (*target)();
    Edit edit;
  };
  const Case cases[] = {
      {"blocking time-out 5", &HookTarget::claude,
       [&](JSONValue& d, const HookTarget&) {
         entryOf(d, "PermissionRequest").set("timeout", JSONValue::integer(5));
       }},
      {"blocking time-out missing", &HookTarget::claude,
       [&](JSONValue& d, const HookTarget&) {
         entryOf(d, "PermissionRequest").set("timeout", std::nullopt);
       }},
      {"blocking time-out 130.0", &HookTarget::devin,
       [&](JSONValue& d, const HookTarget&) {
         entryOf(d, "PermissionRequest").set("timeout", JSONValue::number("130.0"));
       }},
      {"one event missing", &HookTarget::grok,
       [](JSONValue& d, const HookTarget&) { d["hooks"]->set("Stop", std::nullopt); }},
      {"other relay path", &HookTarget::qwen,
       [&](JSONValue& d, const HookTarget& t) {
         entryOf(d, "Stop").set(
             "command", JSONValue::string(HookInstaller::command(t.source, "/old/tobrisk-hook")));
       }},
      {"codex's clamped time-out 5", &HookTarget::codex,
       [&](JSONValue& d, const HookTarget&) {
         entryOf(d, "SessionEnd").set("timeout", JSONValue::integer(5));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HookTarget target = c.target();
    HookInstaller::install(target, relay_);
    ASSERT_EQ(HookInstaller::status(target, relay_), Status::installed());
    JSONValue doc = parsed(target.fileURL);
    c.edit(doc, target);
    HookInstaller::write(doc, target.fileURL, true);
    EXPECT_EQ(HookInstaller::status(target, relay_), Status::stale());
    HookInstaller::install(target, relay_);
    EXPECT_EQ(HookInstaller::status(target, relay_), Status::installed());
  }
  // Own entries for events the target does not list do no harm.
  const HookTarget claude = HookTarget::claude();
  JSONValue doc = parsed(claude.fileURL);
  HookInstaller::setAt(doc, {"hooks", "Extra"}, *HookInstaller::valueAt(doc, {"hooks", "Stop"}));
  HookInstaller::write(doc, claude.fileURL, true);
  EXPECT_EQ(HookInstaller::status(claude, relay_), Status::installed());
  // A relay that is not executable, or missing, is stale too.
  ::chmod(relay_.c_str(), 0644);
  EXPECT_EQ(HookInstaller::status(claude, relay_), Status::stale());
  EXPECT_EQ(HookInstaller::status(claude, temp_.path() / "missing" / "tobrisk-hook"),
            Status::stale());
}

TEST_F(HookInstallerTest, TimeOutsFollowBlockingAndCodexsClampedEvents) {
  HookInstaller::install(HookTarget::codex(), relay_);
  const JSONValue doc = parsed(HookTarget::codex().fileURL);
  for (const std::string& event : HookTarget::codex().events) {
    SCOPED_TRACE(event);
    std::int64_t expected = event == "PermissionRequest"                    ? 130
                            : event == "SessionEnd" || event == "Interrupt" ? 3
                                                                            : 5;
    EXPECT_EQ(HookInstaller::managedTimeout(doc, hooksPath, event), expected);
  }
  // Command Code has no blocking event: 5 everywhere.
  JSONValue plain =
      HookInstaller::installing(JSONValue::object(), HookTarget::commandCode().events,
                                "TOBRISK_MANAGED=1 tobrisk-hook", hooksPath, std::nullopt, {});
  for (const std::string& event : HookTarget::commandCode().events) {
    EXPECT_EQ(HookInstaller::managedTimeout(plain, hooksPath, event), 5);
  }
}

TEST_F(HookInstallerTest, UninstallDeletesOnlyAFileTheSystemOwns) {
  HookInstaller::install(HookTarget::grok(), relay_);
  HookInstaller::install(HookTarget::claude(), relay_);
  HookInstaller::uninstall(HookTarget::grok());
  EXPECT_FALSE(fs::exists(HookTarget::grok().fileURL));
  HookInstaller::uninstall(HookTarget::claude());
  EXPECT_EQ(test::readFile(HookTarget::claude().fileURL), "{}\n");

  // Nothing of ours: no write, no backup.
  const HookTarget codex = HookTarget::codex();
  test::writeFile(codex.fileURL, corpus("codex-hooks.json"));
  struct stat before {};
  ::stat(codex.fileURL.c_str(), &before);
  const std::size_t count = backups().size();
  HookInstaller::uninstall(codex);
  struct stat after {};
  ::stat(codex.fileURL.c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(backups().size(), count);
  // Nothing at all.
  EXPECT_NO_THROW(HookInstaller::uninstall(HookTarget::devin()));
  EXPECT_FALSE(fs::exists(HookTarget::devin().fileURL));
}

TEST(HookRemoving, HandlesNestedAndFlatLayoutsAndLeavesForeignEntries) {
  const std::string own = R"("TOBRISK_MANAGED=1 '/x/tobrisk-hook' --source devin")";
  const JSONValue doc = OrderedJSON::parse(
      R"({"hooks": {
        "A": [{"command": )" +
      own + R"(}, {"command": "keep-flat"}],
        "B": [{"matcher": "x", "hooks": [{"command": "keep"}, {"command": )" +
      own + R"(}]}],
        "C": [{"hooks": [{"command": )" +
      own + R"(}]}],
        "D": [],
        "E": 5,
        "F": [{"hooks": []}, "text", {"bash": )" +
      own + R"(}]
      }, "after": true})");
  const JSONValue result = HookInstaller::removing(doc, hooksPath);
  EXPECT_EQ(
      OrderedJSON::compact(result),
      R"({"hooks":{"A":[{"command":"keep-flat"}],"B":[{"matcher":"x","hooks":[{"command":"keep"}]}],)"
      R"("D":[],"E":5,"F":[{"hooks":[]},"text"]},"after":true})");
  EXPECT_EQ(HookInstaller::installedEvents(doc, hooksPath),
            (std::vector<std::string>{"A", "B", "C", "F"}));
  // Only own entries: the container goes.
  const JSONValue onlyOwn =
      OrderedJSON::parse(R"({"x": 1, "hooks": {"C": [{"hooks": [{"command": )" + own + "}]}]}}");
  EXPECT_EQ(OrderedJSON::compact(HookInstaller::removing(onlyOwn, hooksPath)), R"({"x":1})");
}

}  // namespace
}  // namespace tobrisk
