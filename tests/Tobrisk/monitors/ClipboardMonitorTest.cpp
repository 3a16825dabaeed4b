#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "FakeClipboard.h"
#include "ManualMainLoop.h"
#include "monitors/ClipboardMonitor.h"

namespace tobrisk {
namespace {

using test::FakeClipboard;
using test::ManualMainLoop;

const std::string trace = [] {
  std::string text = "TypeError: Cannot read properties of undefined (reading 'map')\n";
  for (int i = 1; i <= 12; ++i)
    text += "    at f" + std::to_string(i) + " (/srv/app/src/f.js:" + std::to_string(i) + ":5)\n";
  return text;
}();
const std::string json = R"({"zeta": 1.50, "alpha": [1e3, true], "m": {}})";
const std::string colour = "rgba(300, -5, 128, 2)";
// Letters and digits in a run, so it is no real key.
const std::string secret = "use sk-aB3dE5gH7kaB3dE5gH now";
const std::string prose = "just a sentence someone copied";

// A monitor on a manual clock and a fake clipboard whose classifications wait in a queue until the
// test lets them finish, as a worker thread would.
class ClipboardMonitorTest : public ::testing::Test {
 protected:
  ClipboardMonitorTest() { makeMonitor(); }

  void makeMonitor() {
    monitor_ = std::make_unique<ClipboardMonitor>(
        loop_, [this](std::function<void()> job) { jobs_.push_back(std::move(job)); });
    monitor_->onChange = [this] { ++changes_; };
  }
  ClipboardMonitor& monitor() { return *monitor_; }

  // Runs the waiting classifications in order, then what they posted to the main thread.
  void finishClassifying() {
    while (!jobs_.empty()) {
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      job();
    }
    loop_.runPosted();
  }
  // A copy in another program, then the next poll and its classification.
  void copyAndPoll(const std::string& text) {
    board_.copyText(text);
    loop_.advance(ClipboardMonitor::pollInterval);
    finishClassifying();
  }
  std::optional<std::string> offeredKind() {
    if (!monitor().card()) return std::nullopt;
    EXPECT_EQ(monitor().records().size(), 1u);
    if (monitor().records().empty()) return std::nullopt;
    return monitor().records().front().lastEvent;
  }

  ManualMainLoop loop_;
  FakeClipboard board_;
  std::deque<std::function<void()>> jobs_;
  std::unique_ptr<ClipboardMonitor> monitor_;
  int changes_ = 0;
};

TEST_F(ClipboardMonitorTest, OffersEachKindWithItsRecordAndTheTextToCopyBack) {
  struct Case {
    std::string text, kind;
    std::optional<std::string> result;
  };
  auto cleaned = ClipboardClassifier::classify(trace)->get<ClipboardAction::Trace>()->cleaned;
  auto formatted = ClipboardClassifier::classify(json)->get<ClipboardAction::JSON>()->formatted;
  const Case cases[] = {
      {trace, "trace", cleaned},
      {json, "json", formatted},
      {colour, "color", colour},  // as copied, not reformatted
      {secret, "secret", std::nullopt},
  };
  monitor().configure(true, board_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    int before = changes_;
    copyAndPoll(c.text);
    ASSERT_EQ(offeredKind(), c.kind);
    EXPECT_EQ(changes_, before + 1);
    EXPECT_EQ(monitor().result(), c.result);
    EXPECT_EQ(monitor().card()->shownAt, loop_.now());

    SessionRecord expected(Source::git, "clipboard", "", loop_.now());
    expected.state = SessionState::done;
    expected.tool = "Clipboard";
    expected.lastEvent = c.kind;
    EXPECT_EQ(monitor().records().front(), expected);
    EXPECT_EQ(monitor().records().front().key(), "git-clipboard");
    monitor().clear();
  }
  EXPECT_EQ(monitor().result(), std::nullopt);
}

TEST_F(ClipboardMonitorTest, SameTextWithinThirtySecondsIsOfferedOnce) {
  monitor().configure(true, board_);
  copyAndPoll(json);
  ASSERT_EQ(offeredKind(), "json");
  const double first = loop_.now();
  loop_.advance(ClipboardMonitor::idleLifetime);
  ASSERT_EQ(offeredKind(), std::nullopt);

  copyAndPoll(json);
  EXPECT_EQ(offeredKind(), std::nullopt);
  loop_.advance(first + ClipboardMonitor::repeatWindow - 1 - loop_.now());
  copyAndPoll(json);
  EXPECT_EQ(offeredKind(), std::nullopt) << "a suppressed copy does not restart the window";
  copyAndPoll(json);
  ASSERT_EQ(loop_.now(), first + ClipboardMonitor::repeatWindow);
  EXPECT_EQ(offeredKind(), "json");
}

TEST_F(ClipboardMonitorTest, OnlyTheLastOfferedTextIsRemembered) {
  monitor().configure(true, board_);
  copyAndPoll(json);
  copyAndPoll(trace);
  ASSERT_EQ(offeredKind(), "trace");
  copyAndPoll(json);
  EXPECT_EQ(offeredKind(), "json");
}

TEST_F(ClipboardMonitorTest, SecretShowsForAboutASecondEvenOpenAndIsNeverSuppressed) {
  monitor().isOpen = [] { return true; };
  monitor().configure(true, board_);
  for (int copy = 0; copy < 2; ++copy) {
    SCOPED_TRACE(copy);
    copyAndPoll(secret);
    ASSERT_EQ(offeredKind(), "secret");
    loop_.advance(ClipboardMonitor::pollInterval);
    EXPECT_EQ(offeredKind(), "secret");
    loop_.advance(ClipboardMonitor::pollInterval);
    EXPECT_EQ(offeredKind(), std::nullopt);
  }
}

TEST_F(ClipboardMonitorTest, CardStaysWhileTheIslandIsOpenAndGoesFourSecondsAfter) {
  bool open = false;
  monitor().isOpen = [&] { return open; };
  monitor().configure(true, board_);

  copyAndPoll(json);
  loop_.advance(ClipboardMonitor::idleLifetime - ClipboardMonitor::pollInterval);
  EXPECT_EQ(offeredKind(), "json");
  loop_.advance(ClipboardMonitor::pollInterval);
  EXPECT_EQ(offeredKind(), std::nullopt) << "unseen, it goes 4 s after it was presented";

  copyAndPoll(trace);
  open = true;
  loop_.advance(60);
  EXPECT_EQ(offeredKind(), "trace");
  open = false;
  loop_.advance(ClipboardMonitor::idleLifetime - ClipboardMonitor::pollInterval);
  EXPECT_EQ(offeredKind(), "trace");
  loop_.advance(ClipboardMonitor::pollInterval);
  EXPECT_EQ(offeredKind(), std::nullopt);
}

TEST_F(ClipboardMonitorTest, WhatIsNotReadableTextClearsTheCardAndOffersNothing) {
  const std::map<std::string, std::string> contents[] = {
      {{"text/plain", prose}},
      {{"image/png", "\x89PNG"}},
      {{"text/plain", "/home/u/a.json"}, {"text/uri-list", "file:///home/u/a.json\r\n"}},
      {{"text/plain", json}, {"org.nspasteboard.ConcealedType", ""}},
      {{"text/plain", json}, {"x-kde-passwordManagerHint", "secret"}},
  };
  monitor().configure(true, board_);
  int round = 0;
  for (const auto& content : contents) {
    SCOPED_TRACE(content.rbegin()->first);
    copyAndPoll("#33669" + std::to_string(round++));
    ASSERT_EQ(offeredKind(), "color");
    int before = changes_;
    board_.copy(content);
    loop_.advance(ClipboardMonitor::pollInterval);
    finishClassifying();
    EXPECT_EQ(offeredKind(), std::nullopt);
    EXPECT_EQ(changes_, before + 1);
  }
}

TEST_F(ClipboardMonitorTest, PlainTextIsTextWithoutFilesOrConcealmentMarkers) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> content;
    bool plain;
  };
  const Case cases[] = {
      {"text", {{"text/plain", "x"}}, true},
      {"text with charset", {{"text/plain;charset=utf-8", "x"}}, true},
      {"no text", {{"text/html", "<b>x</b>"}}, false},
      {"copied files",
       {{"text/plain", "/a"}, {"text/uri-list", "# note\nfile:///a\n"}, {"x-other", ""}},
       false},
      {"upper-case file scheme", {{"text/plain", "/a"}, {"text/uri-list", "FILE:///a"}}, false},
      {"GNOME copied files",
       {{"text/plain", "/a"}, {"x-special/gnome-copied-files", "copy"}},
       false},
      {"copied link", {{"text/plain", "https://e.org"}, {"text/uri-list", "https://e.org"}}, true},
      {"concealed", {{"text/plain", "x"}, {"org.nspasteboard.ConcealedType", ""}}, false},
      {"transient", {{"text/plain", "x"}, {"org.nspasteboard.TransientType", ""}}, false},
      {"auto-generated", {{"text/plain", "x"}, {"org.nspasteboard.AutoGeneratedType", ""}}, false},
      {"1Password", {{"text/plain", "x"}, {"com.agilebits.onepassword", ""}}, false},
      {"KDE secret hint", {{"text/plain", "x"}, {"x-kde-passwordManagerHint", "secret"}}, false},
      {"KDE other hint", {{"text/plain", "x"}, {"x-kde-passwordManagerHint", "none"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    board_.copy(c.content);
    EXPECT_EQ(ClipboardMonitor::isPlainText(board_), c.plain);
  }
}

TEST_F(ClipboardMonitorTest, OnlyTheNewestOfOverlappingClassificationsIsOffered) {
  monitor().configure(true, board_);
  board_.copyText(json);
  loop_.advance(ClipboardMonitor::pollInterval);
  board_.copyText(trace);
  loop_.advance(ClipboardMonitor::pollInterval);
  ASSERT_EQ(jobs_.size(), 2u);
  finishClassifying();
  EXPECT_EQ(offeredKind(), "trace");
  EXPECT_EQ(changes_, 1);

  // A clear() while a text is being classified drops its answer too.
  board_.copyText(colour);
  loop_.advance(ClipboardMonitor::pollInterval);
  monitor().clear();
  finishClassifying();
  EXPECT_EQ(offeredKind(), std::nullopt);
}

TEST_F(ClipboardMonitorTest, EnablingIgnoresWhatIsAlreadyOnTheClipboard) {
  board_.copyText(trace);
  monitor().configure(true, board_);
  EXPECT_EQ(loop_.lastTolerance(), ClipboardMonitor::pollTolerance);
  loop_.advance(5);
  EXPECT_TRUE(jobs_.empty());
  EXPECT_EQ(board_.reads, 0) << "an unchanged count reads nothing";
  copyAndPoll(trace);
  EXPECT_EQ(offeredKind(), "trace");
}

TEST_F(ClipboardMonitorTest, TheIslandsOwnCopyBackIsNotOffered) {
  monitor().configure(true, board_);
  copyAndPoll(json);
  ASSERT_TRUE(monitor().result());
  // What the island does when the user copies the result.
  const std::int64_t count = board_.setText(*monitor().result());
  monitor().ownCount = count;
  monitor().seenCount = count;
  monitor().clear();
  loop_.advance(ClipboardMonitor::repeatWindow + 1);
  EXPECT_TRUE(jobs_.empty());

  // Even when the poll has not seen that count yet.
  copyAndPoll(trace);
  monitor().ownCount = board_.setText(*monitor().result());
  monitor().clear();
  loop_.advance(ClipboardMonitor::pollInterval);
  EXPECT_TRUE(jobs_.empty());
  EXPECT_EQ(offeredKind(), std::nullopt);
}

TEST_F(ClipboardMonitorTest, DisablingStopsWatchingClearsTheCardAndForgetsTheLastText) {
  monitor().configure(true, board_);
  copyAndPoll(json);
  ASSERT_EQ(offeredKind(), "json");
  int before = changes_;
  monitor().configure(false, board_);
  EXPECT_FALSE(monitor().enabled());
  EXPECT_EQ(loop_.pendingTimers(), 0u);
  EXPECT_EQ(offeredKind(), std::nullopt);
  EXPECT_EQ(changes_, before + 1);
  board_.copyText(trace);
  loop_.advance(5);
  EXPECT_TRUE(jobs_.empty());

  monitor().configure(true, board_);
  EXPECT_EQ(loop_.pendingTimers(), 1u);
  copyAndPoll(json);
  EXPECT_EQ(offeredKind(), "json") << "the same JSON within 30 s, but the monitor was off";
}

TEST_F(ClipboardMonitorTest, AnswerForAMonitorThatIsGoneIsDropped) {
  monitor().configure(true, board_);
  board_.copyText(json);
  loop_.advance(ClipboardMonitor::pollInterval);
  ASSERT_EQ(jobs_.size(), 1u);
  monitor_.reset();
  finishClassifying();
  EXPECT_EQ(changes_, 0);
}

TEST(ClipboardMonitor, ClassifiesOnAWorkerThreadAndAnswersOnTheMainLoop) {
  ManualMainLoop loop;
  FakeClipboard board;
  ClipboardMonitor monitor(loop);
  monitor.configure(true, board);
  board.copyText(json);
  loop.advance(ClipboardMonitor::pollInterval);
  EXPECT_TRUE(loop.runUntil([&] { return monitor.card().has_value(); }));
  EXPECT_EQ(monitor.records().size(), 1u);
}

}  // namespace
}  // namespace tobrisk
