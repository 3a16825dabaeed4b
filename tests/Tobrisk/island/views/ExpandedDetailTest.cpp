#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "IslandHarness.h"
#include "LineClient.h"
#include "island/views/ExpandedDetail.h"

namespace tobrisk {
namespace {

using test::LineClient;

// The detail of the island's primary item over a listening approval server: requests come from
// relays over the real socket, and the buttons' answers go back to them.
class ExpandedDetailTest : public ::testing::Test, protected test::IslandHarness {
 protected:
  ExpandedDetailTest() { approvals_.start(); }

  // The relay's two steps: the awaiting record, then the request it waits on.
  std::unique_ptr<LineClient> request(const std::string& session, const std::string& id,
                                      std::optional<std::string> suggestions,
                                      std::optional<std::string> summary = "npm test") {
    write(Source::claude, session, [](SessionRecord& record) {
      record.state = SessionState::awaiting;
      record.tool = "Bash";
    });
    ApprovalRequest made{id,      Source::claude, session,      "/w/" + session, "Bash",
                         summary, suggestions,    std::nullopt, std::nullopt};
    auto client = std::make_unique<LineClient>(TobriskPaths::approvalSocket());
    client->send(encodeApprovalRequest(made) + "\n");
    settle();
    monitor_.reload(loop_.now());
    model_->refresh(loop_.now());
    return client;
  }

  void settle() {
    while (loop_.pump(0.02)) {
    }
  }

  // The detail of the session's item, wherever the layout has it; the primary's by default.
  ExpandedDetail detail(const std::string& session = "") {
    const IslandLayout& layout = model_->layout();
    EXPECT_TRUE(layout.primary);
    std::vector<IslandItem> items{*layout.primary};
    items.insert(items.end(), layout.bubbles.begin(), layout.bubbles.end());
    items.insert(items.end(), layout.overflow.begin(), layout.overflow.end());
    for (const IslandItem& item : items) {
      if (session.empty() || item.record.sessionID == session) {
        return ExpandedDetail::make(item, *model_, actions_.get());
      }
    }
    ADD_FAILURE() << "no item for " << session;
    return {};
  }

  static std::vector<std::string> titles(const ExpandedDetail& detail) {
    std::vector<std::string> result;
    for (const IslandButton& button : detail.standard->buttons) {
      result.push_back(button.icon == IslandButton::Icon::browser ? "(browser)" : button.title);
    }
    return result;
  }

  // Clicks the middle of the control drawn for button `index`.
  static void press(const ExpandedDetail& detail, std::size_t index) {
    const std::vector<DetailControl> controls = detail.controls(frame);
    ASSERT_LT(index, controls.size());
    if (controls[index].action) controls[index].action();
  }

  static std::string reply(LineClient& client) { return client.received(); }

  static constexpr QRectF frame{100, 32, 440, 120};
};

TEST_F(ExpandedDetailTest, ApprovalRowHasAlwaysAllowOnlyWithSuggestions) {
  struct Case {
    const char* name;
    std::optional<std::string> suggestions;
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {"suggestions", R"([{"type":"addRules"}])", {"Terminal", "Deny", "Always allow", "Allow"}},
      {"empty suggestions", "", {"Terminal", "Deny", "Allow"}},
      {"none", std::nullopt, {"Terminal", "Deny", "Allow"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string session = "s" + std::to_string(n++);
    auto relay = request(session, "REQ-" + session, c.suggestions);
    const ExpandedDetail shown = detail(session);
    ASSERT_EQ(shown.pane, ExpandedDetail::Pane::standard);
    EXPECT_TRUE(shown.standard->approvalRow);
    EXPECT_EQ(titles(shown), c.titles);
    // Only Allow is prominent; Terminal and Always allow explain themselves.
    for (const IslandButton& button : shown.standard->buttons) {
      EXPECT_EQ(button.prominent, button.title == "Allow") << button.title;
      EXPECT_EQ(button.defaultAction, false);
    }
    EXPECT_EQ(shown.standard->buttons[0].tooltip, "Answer in the terminal instead");
    approvals_.resolve("claude-" + session, ApprovalResponse{ApprovalDecision::ask, {}, {}});
  }
}

TEST_F(ExpandedDetailTest, EachButtonAnswersTheRelayWithItsDecision) {
  struct Case {
    std::size_t button;
    const char* reply;
  };
  const Case cases[] = {
      {0, "{\"decision\":\"ask\"}\n"},
      {1, "{\"decision\":\"deny\"}\n"},
      {2, "{\"decision\":\"allowAlways\"}\n"},
      {3, "{\"decision\":\"allow\"}\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    const std::string session = "b" + std::to_string(n++);
    auto relay = request(session, "REQ-" + session, R"([{"type":"addRules"}])");
    const std::size_t before = focused_.size();
    press(detail(session), c.button);
    settle();
    EXPECT_EQ(reply(*relay), c.reply);
    EXPECT_EQ(approvals_.pendingApproval("claude-" + session), nullptr);
    // Answering in the terminal takes the user there; the others do not.
    EXPECT_EQ(focused_.size(), before + (c.button == 0 ? 1 : 0));
  }
}

TEST_F(ExpandedDetailTest, AClickNeverAnswersARequestThatIsNoLongerTheOneShown) {
  auto first = request("s", "REQ-1", std::nullopt);
  const ExpandedDetail stale = detail();
  // A newer request of the session replaces the first; the old view's Allow leaves it alone.
  auto second = request("s", "REQ-2", std::nullopt, "rm -rf build");
  settle();
  ASSERT_NE(approvals_.pendingApproval("claude-s"), nullptr);
  ASSERT_EQ(approvals_.pendingApproval("claude-s")->request.id, "REQ-2");
  press(stale, 2);
  settle();
  EXPECT_EQ(reply(*second), "");
  ASSERT_NE(approvals_.pendingApproval("claude-s"), nullptr);

  // Withdrawn: the view made before the withdrawal does nothing, the next one has no decisions.
  const ExpandedDetail shown = detail();
  approvals_.resolve("claude-s", ApprovalResponse{ApprovalDecision::ask, {}, {}});
  settle();
  EXPECT_EQ(reply(*second), "{\"decision\":\"ask\"}\n");
  press(shown, 2);
  settle();
  EXPECT_EQ(reply(*second), "{\"decision\":\"ask\"}\n");
  const ExpandedDetail after = detail();
  EXPECT_FALSE(after.standard->approvalRow);
  for (const IslandButton& button : after.standard->buttons) {
    EXPECT_NE(button.title, "Allow");
    EXPECT_NE(button.title, "Deny");
  }
}

TEST_F(ExpandedDetailTest, AwaitingWithoutAHeldRequestGetsTheActionRow) {
  write(Source::claude, "s", [](SessionRecord& record) { record.state = SessionState::awaiting; });
  const ExpandedDetail shown = detail();
  EXPECT_FALSE(shown.standard->approvalRow);
  EXPECT_EQ(titles(shown), (std::vector<std::string>{"Jump back"}));
}

TEST_F(ExpandedDetailTest, FinishedItemShowsDismissBrowserAndTheActionInOrder) {
  write(Source::claude, "s", [](SessionRecord& record) {
    record.state = SessionState::done;
    record.webURL = "HTTPS://example.com/pr/1";
  });
  ASSERT_EQ(model_->layout().primary->display, DisplayState::done);
  const ExpandedDetail shown = detail();
  EXPECT_EQ(titles(shown), (std::vector<std::string>{"Dismiss", "(browser)", "Jump back"}));
  EXPECT_EQ(shown.standard->buttons[1].tooltip, "Open in browser");
  EXPECT_TRUE(shown.standard->buttons[2].prominent);
  EXPECT_TRUE(shown.standard->buttons[2].defaultAction);
  // The scheme test ignores case.
  press(shown, 1);
  EXPECT_EQ(workspace_.links, (std::vector<std::string>{"HTTPS://example.com/pr/1"}));
  // The action takes the user to the terminal.
  press(shown, 2);
  EXPECT_EQ(focused_, (std::vector<std::string>{"claude-s"}));
  // Dismiss marks this state as seen.
  const std::string key = Scheduler::ackKey(shown.item.record);
  press(shown, 0);
  EXPECT_TRUE(model_->acknowledged().contains(key));
}

TEST_F(ExpandedDetailTest, LinksThatAreNotWebLinksAreIgnored) {
  for (const char* link : {"file:///etc/passwd", "javascript:alert(1)", "not a url", "ftp://x"}) {
    SCOPED_TRACE(link);
    write(Source::claude, "s", [&](SessionRecord& record) {
      record.state = SessionState::done;
      record.webURL = link;
    });
    press(detail(), 1);
    EXPECT_TRUE(workspace_.links.empty());
  }
}

TEST_F(ExpandedDetailTest, MetaLineAndBlankSummaryKeepTheirPlaces) {
  write(Source::codex, "s", [](SessionRecord& record) { record.title = "Fix login"; });
  ExpandedDetail shown = detail();
  EXPECT_EQ(shown.standard->meta, "Codex \u00B7 s");
  EXPECT_EQ(shown.standard->summary, " ");
  EXPECT_EQ(shown.standard->title, "Fix login");
  const auto blank = shown.standard->layout(frame);
  ASSERT_EQ(blank.summary.size(), 1u);

  write(Source::codex, "s", [](SessionRecord& record) {
    record.detail = "tests";
    record.summary = "npm test";
  });
  shown = detail();
  EXPECT_EQ(shown.standard->meta, "s \u00B7 tests");
  EXPECT_EQ(shown.standard->title, std::nullopt);
  // A summary line in place of the blank one: the buttons stay where they were (less the title).
  const auto filled = shown.standard->layout(frame);
  ASSERT_EQ(filled.summary.size(), 1u);
  EXPECT_DOUBLE_EQ(filled.buttonRow.top(), blank.buttonRow.top() - blank.title->first.height() -
                                               ExpandedDetail::Standard::spacing);
}

TEST_F(ExpandedDetailTest, HugeAndMarkupSummariesDrawAsTwoTruncatedLinesOfText) {
  const std::string markup = "<img src=x onerror=alert(1)> <a href=\"http://e\">link</a> <b>bold";
  for (const std::string& summary :
       {std::string(10'000, 'x'), markup + std::string(300, ' ') + markup + markup}) {
    SCOPED_TRACE(summary.substr(0, 20));
    write(Source::claude, "s", [&](SessionRecord& record) { record.summary = summary; });
    const ExpandedDetail shown = detail();
    const auto parts = shown.standard->layout(frame);
    ASSERT_EQ(parts.summary.size(), 2u);
    EXPECT_TRUE(parts.summary[1].second.endsWith(QChar(0x2026)));
    QImage image(640, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    shown.paint(painter, frame);
  }
  write(Source::claude, "s", [&](SessionRecord& record) { record.summary = markup; });
  const auto parts = detail().standard->layout(frame);
  EXPECT_TRUE(parts.summary[0].second.startsWith("<img src=x"));
}

TEST_F(ExpandedDetailTest, ButtonsSitAtTheTrailingEdgeBelowTheSummary) {
  auto relay = request("s", "REQ-1", R"([{"type":"addRules"}])");
  const ExpandedDetail shown = detail();
  const auto parts = shown.standard->layout(frame);
  ASSERT_EQ(parts.buttons.size(), 4u);
  EXPECT_DOUBLE_EQ(parts.buttons.back().right(), frame.right() - 30);
  EXPECT_GE(parts.buttons.front().top(), parts.summary.back().first.bottom() + 5 - 0.01);
  EXPECT_DOUBLE_EQ(parts.headline.front().first.left(), frame.left() + 30);
  EXPECT_DOUBLE_EQ(parts.headline.front().first.top(), frame.top() + 6);
  // Everything fits the detail's 120 points with the bottom padding.
  EXPECT_LE(parts.buttonRow.bottom() + 12, frame.bottom() + 0.01);
}

}  // namespace
}  // namespace tobrisk
