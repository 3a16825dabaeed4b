#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include "session/SessionRecord.h"

namespace tobrisk {
namespace {

TEST(Source, TableOfNamesAndAbilities) {
  struct Case {
    Source source;
    std::string_view raw, display;
    bool agent, approvals, questions, preToolUse;
  };
  const Case cases[] = {
      {Source::claude, "claude", "Claude Code", true, true, true, false},
      {Source::codex, "codex", "Codex", true, true, false, false},
      {Source::grok, "grok", "Grok Build", true, false, true, true},
      {Source::commandcode, "commandcode", "Command Code", true, false, false, false},
      {Source::devin, "devin", "Devin", true, true, false, false},
      {Source::qwen, "qwen", "Qwen Code", true, true, false, false},
      {Source::copilot, "copilot", "GitHub Copilot", true, true, false, false},
      {Source::pi, "pi", "pi", true, false, false, false},
      {Source::kimi, "kimi", "Kimi Code", true, false, false, false},
      {Source::build, "build", "Build & Test", false, false, false, false},
      {Source::service, "service", "Local Services", false, false, false, false},
      {Source::git, "git", "Git & CI", false, false, false, false},
      {Source::update, "update", "Updates", false, false, false, false},
  };
  ASSERT_EQ(std::size(cases), allSources.size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(allSources[i], c.source);
    EXPECT_EQ(rawValue(c.source), c.raw);
    EXPECT_EQ(sourceFromRawValue(c.raw), c.source);
    EXPECT_EQ(displayName(c.source), c.display);
    EXPECT_EQ(isAgent(c.source), c.agent);
    EXPECT_EQ(supportsApprovals(c.source), c.approvals);
    EXPECT_EQ(supportsQuestions(c.source), c.questions);
    EXPECT_EQ(asksOnPreToolUse(c.source), c.preToolUse);
  }
}

TEST(Source, AgentsAreTheFirstNineInOrder) {
  ASSERT_EQ(allAgents.size(), 9u);
  EXPECT_EQ(allAgents.front(), Source::claude);
  EXPECT_EQ(allAgents.back(), Source::kimi);
  for (std::size_t i = 0; i < allAgents.size(); ++i) EXPECT_EQ(allAgents[i], allSources[i]);
}

TEST(Source, RawValueMatchIsExactAndCaseSensitive) {
  for (std::string_view text : {"Claude", "claude ", " claude", "", "CLAUDE", "command-code"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(sourceFromRawValue(text), std::nullopt);
  }
  for (std::string_view text : {"Idle", "idle ", "", "waiting"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(sessionStateFromRawValue(text), std::nullopt);
  }
  for (SessionState state : allSessionStates)
    EXPECT_EQ(sessionStateFromRawValue(rawValue(state)), state);
}

TEST(HostInfo, FromEnvironmentTakesValuesAsTheyStand) {
  HostInfo empty = HostInfo::fromEnvironment({}, "/dev/pts/3");
  EXPECT_EQ(empty, (HostInfo{std::nullopt, std::nullopt, std::nullopt, false, "/dev/pts/3",
                             std::nullopt}));
  EXPECT_EQ(HostInfo::fromEnvironment({}, std::nullopt), HostInfo{});

  HostInfo full = HostInfo::fromEnvironment({{"TERM_PROGRAM", "tmux"},
                                             {"TERM_SESSION_ID", ""},
                                             {"ITERM_SESSION_ID", "w0t0p0:ABC"},
                                             {"TMUX", ""},
                                             {"__CFBundleIdentifier", "org.example.term"},
                                             {"TERM", "xterm"}},
                                            std::nullopt);
  EXPECT_EQ(full.termProgram, "tmux");
  EXPECT_EQ(full.termSessionID, "");  // empty, not absent
  EXPECT_EQ(full.itermSessionID, "w0t0p0:ABC");
  EXPECT_TRUE(full.tmux);  // present with an empty value
  EXPECT_EQ(full.tty, std::nullopt);
  EXPECT_EQ(full.bundleID, "org.example.term");
}

TEST(SessionRecord, KeyAndProjectName) {
  struct Case {
    std::string_view cwd, project;
  };
  const Case cases[] = {
      {"/Users/a/proj/", "proj"}, {"/Users/a/proj", "proj"}, {"/", "/"},  {"", ""},
      {"proj", "proj"},           {"/a//b///", "b"},         {"//", "//"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cwd);
    EXPECT_EQ(SessionRecord(Source::codex, "x", std::string(c.cwd), 0).projectName(), c.project);
  }
  EXPECT_EQ(SessionRecord(Source::claude, "abc", "/", 0).key(), "claude-abc");
  EXPECT_EQ(SessionRecord(Source::commandcode, "", "/", 0).key(), "commandcode-");
  EXPECT_EQ(SessionRecord(Source::git, "a-b/c", "/", 0).key(), "git-a-b/c");
}

TEST(RecordDocument, NewRecordHasOnlyTheRequiredKeysSortedCompactWithEscapedSlash) {
  SessionRecord record(Source::claude, "abc", "/Users/a/proj", 1700000000.25);
  EXPECT_EQ(record.state, SessionState::idle);
  EXPECT_EQ(record.schemaVersion, 1);
  EXPECT_EQ(encodeRecord(record),
            R"({"cwd":"\/Users\/a\/proj","host":{"tmux":false},"schemaVersion":1,)"
            R"("sessionID":"abc","source":"claude","state":"idle","stateSince":1700000000.25,)"
            R"("updatedAt":1700000000.25})");
}

SessionRecord fullRecord() {
  SessionRecord r(Source::build, "run-0a1b2c3d", "/home/u/work", 1700000001.5);
  r.state = SessionState::failed;
  r.tool = "Bash";
  r.summary = "make -j8 \"all\"";
  r.title = "Fix the build ✓";
  r.turnStartedAt = 1700000000.123456;
  r.updatedAt = 1700000002.75;
  r.lastEvent = "Stop";
  r.host = {"tmux", "t1", "i1", true, "/dev/pts/7", "org.example"};
  r.pid = -2147483647 - 1;
  r.pidStartTime = 1699999999.000001;
  r.detail = "error: x";
  r.logPath = "/home/u/.local/share/tobrisk/logs/run-0a1b2c3d.log";
  r.openURL = "https://example.com/a?b=c";
  r.exitCode = 2147483647;
  r.container = "web";
  r.composeProject = "shop";
  r.port = INT64_MAX;
  r.webURL = "http://localhost:3000/";
  return r;
}

TEST(RecordDocument, EveryFieldSurvivesTheRoundTripInSortedOrder) {
  const SessionRecord record = fullRecord();
  const std::string text = encodeRecord(record);
  EXPECT_EQ(text,
            R"({"composeProject":"shop","container":"web","cwd":"\/home\/u\/work",)"
            R"("detail":"error: x","exitCode":2147483647,"host":{"bundleID":"org.example",)"
            R"("itermSessionID":"i1","termProgram":"tmux","termSessionID":"t1","tmux":true,)"
            R"("tty":"\/dev\/pts\/7"},"lastEvent":"Stop",)"
            R"("logPath":"\/home\/u\/.local\/share\/tobrisk\/logs\/run-0a1b2c3d.log",)"
            R"("openURL":"https:\/\/example.com\/a?b=c","pid":-2147483648,)"
            R"("pidStartTime":1699999999.000001,"port":9223372036854775807,"schemaVersion":1,)"
            R"("sessionID":"run-0a1b2c3d","source":"build","state":"failed",)"
            R"("stateSince":1700000001.5,"summary":"make -j8 \"all\"","title":"Fix the build ✓",)"
            R"("tool":"Bash","turnStartedAt":1700000000.123456,"updatedAt":1700000002.75,)"
            R"("webURL":"http:\/\/localhost:3000\/"})");
  EXPECT_EQ(decodeRecord(text), record);
}

TEST(RecordDocument, TimesReadBackToTheSameDouble) {
  const double times[] = {0.0,
                          0.1,
                          -1.5,
                          1e21,
                          1.0000000000000002,
                          1700000000.1234567,
                          std::numeric_limits<double>::denorm_min(),
                          std::numeric_limits<double>::max(),
                          -std::numeric_limits<double>::max()};
  for (double t : times) {
    SCOPED_TRACE(t);
    SessionRecord record(Source::pi, "s", "/", t);
    record.turnStartedAt = t;
    record.pidStartTime = t;
    SessionRecord back = decodeRecord(encodeRecord(record));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back.stateSince), std::bit_cast<std::uint64_t>(t));
    EXPECT_EQ(back, record);
  }
}

TEST(RecordDocument, TimeThatIsNotFiniteIsRefusedNotWrittenAsNull) {
  SessionRecord record(Source::claude, "s", "/", std::nan(""));
  EXPECT_THROW(encodeRecord(record), Error);
  record = SessionRecord(Source::claude, "s", "/", 1);
  record.pidStartTime = std::numeric_limits<double>::infinity();
  EXPECT_THROW(encodeRecord(record), Error);
}

// Each case edits one key of a valid document (nullopt value removes it).
TEST(RecordDocument, ReadingRules) {
  const std::string base =
      R"({"schemaVersion":1,"source":"codex","sessionID":"s","cwd":"/w","state":"working",)"
      R"("stateSince":10,"updatedAt":11,"host":{"tmux":false}})";
  struct Case {
    std::string_view name;
    std::string_view key;
    std::optional<std::string_view> value;  // JSON text; nullopt removes the key
    bool valid;
  };
  const Case cases[] = {
      {"pid null is absent", "pid", "null", true},
      {"pid at the 32-bit maximum", "pid", "2147483647", true},
      {"pid at 2^31", "pid", "2147483648", false},
      {"pid at 2^32", "pid", "4294967296", false},
      {"pid below the 32-bit minimum", "pid", "-2147483649", false},
      {"pid with a fraction", "pid", "3.5", false},
      {"pid written as a whole decimal", "pid", "3.0", true},
      {"pid as a string", "pid", R"("3")", false},
      {"exitCode out of range", "exitCode", "1e10", false},
      {"port at the 64-bit maximum", "port", "9223372036854775807", true},
      {"port above the 64-bit maximum", "port", "9223372036854775808", false},
      {"port at the 64-bit minimum", "port", "-9223372036854775808", true},
      {"schemaVersion 2 is for the store to reject", "schemaVersion", "2", true},
      {"schemaVersion with a fraction", "schemaVersion", "1.5", false},
      {"schemaVersion as a string", "schemaVersion", R"("1")", false},
      {"schemaVersion missing", "schemaVersion", std::nullopt, false},
      {"source capitalised", "source", R"("Codex")", false},
      {"source unknown", "source", R"("cursor")", false},
      {"state capitalised", "state", R"("Working")", false},
      {"state null", "state", "null", false},
      {"cwd missing", "cwd", std::nullopt, false},
      {"sessionID as a number", "sessionID", "1", false},
      {"stateSince missing", "stateSince", std::nullopt, false},
      {"updatedAt as a string", "updatedAt", R"("11")", false},
      {"updatedAt beyond a double", "updatedAt", "1e400", false},
      {"turnStartedAt as a boolean", "turnStartedAt", "true", false},
      {"title as a number", "title", "5", false},
      {"title null is absent", "title", "null", true},
      {"host missing", "host", std::nullopt, false},
      {"host null", "host", "null", false},
      {"host without tmux", "host", "{}", false},
      {"host with tmux as a string", "host", R"({"tmux":"false"})", false},
      {"host with tty as a number", "host", R"({"tmux":true,"tty":4})", false},
      {"host as an array", "host", "[]", false},
      {"unknown key", "colour", R"("red")", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JSONValue document = OrderedJSON::parse(base);
    if (c.value) {
      document.set(c.key, OrderedJSON::parse(*c.value));
    } else {
      document.set(c.key, std::nullopt);
    }
    if (c.valid) {
      EXPECT_NO_THROW(recordFromJSON(document));
    } else {
      EXPECT_THROW(recordFromJSON(document), Error);
    }
  }
}

TEST(RecordDocument, UnknownKeysAreDroppedAndPlainSlashesAccepted) {
  SessionRecord record = decodeRecord(
      R"({"schemaVersion":1,"source":"claude","sessionID":"a","cwd":"/x\/y","state":"done",)"
      R"("stateSince":1,"updatedAt":2,"host":{"tmux":true,"shell":"zsh"},"extra":[1,2]})");
  EXPECT_EQ(record.cwd, "/x/y");
  EXPECT_TRUE(record.host.tmux);
  EXPECT_EQ(encodeRecord(record),
            R"({"cwd":"\/x\/y","host":{"tmux":true},"schemaVersion":1,"sessionID":"a",)"
            R"("source":"claude","state":"done","stateSince":1,"updatedAt":2})");
}

TEST(RecordDocument, NotAnObjectOrNotJSONIsAnError) {
  for (std::string_view text : {"", "[]", "null", "1", R"("record")", "{", "{}x"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(decodeRecord(text), Error);
  }
}

// Random bytes, truncations and byte flips of a valid document: the decoder either returns a
// record that survives a second round trip, or throws tobrisk::Error. Nothing else.
TEST(RecordDocument, BadInputNeverCrashes) {
  const std::string valid = encodeRecord(fullRecord());
  std::mt19937 random(20240601);
  auto attempt = [](const std::string& text) {
    try {
      SessionRecord record = decodeRecord(text);
      EXPECT_EQ(decodeRecord(encodeRecord(record)), record);
    } catch (const Error&) {
    }
  };
  for (std::size_t length = 0; length <= valid.size(); ++length) attempt(valid.substr(0, length));
  for (int i = 0; i < 4000; ++i) {
    std::string text = valid;
    for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips)
      text[random() % text.size()] = static_cast<char>(random() % 256);
    attempt(text);
  }
  for (int i = 0; i < 2000; ++i) {
    std::string text(random() % 64, '\0');
    for (char& ch : text) ch = "{}[]\":,0123456789.eE-+tfnul\\ \xff\xc3"[random() % 32];
    attempt(text);
  }
}

}  // namespace
}  // namespace tobrisk
