#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "IslandHarness.h"
#include "LineClient.h"
#include "island/views/ExpandedDetail.h"

namespace tobrisk {
namespace {

using test::LineClient;

Question question(std::string text, bool multiSelect,
                  std::vector<QuestionOption> options = {
                      {"Red", ""}, {"Blue", "the calm one"}, {"Green", ""}}) {
  return Question{std::move(text), "Q", std::move(options), multiSelect};
}

class QuestionDetailTest : public ::testing::Test, protected test::IslandHarness {
 protected:
  QuestionDetailTest() { approvals_.start(); }

  std::unique_ptr<LineClient> ask(std::vector<Question> questions, const std::string& id = "REQ") {
    write(Source::claude, "q", [](SessionRecord& record) {
      record.state = SessionState::awaiting;
      record.tool = "AskUserQuestion";
    });
    ApprovalRequest made{id,           Source::claude,       "q",
                         "/w/q",       "AskUserQuestion",    questions.front().question,
                         std::nullopt, std::move(questions), std::nullopt};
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

  QuestionDetail pane() {
    const ExpandedDetail detail =
        ExpandedDetail::make(*model_->layout().primary, *model_, actions_.get());
    EXPECT_EQ(detail.pane, ExpandedDetail::Pane::question);
    EXPECT_FALSE(detail.standard);
    return detail.question ? *detail.question : QuestionDetail{};
  }

  static std::vector<std::string> titles(const QuestionDetail& pane) {
    std::vector<std::string> result;
    for (const IslandButton& button : pane.buttons()) result.push_back(button.title);
    return result;
  }

  // Clicks the middle of a rectangle of the pane as laid out in the frame.
  static void click(const QuestionDetail& pane, const QRectF& rect) {
    for (const DetailControl& control : pane.controls(frame)) {
      if (!control.shape.contains(rect.center())) continue;
      if (control.action) control.action();
      return;
    }
    ADD_FAILURE() << "nothing to click there";
  }

  static constexpr QRectF frame{100, 32, 440, 300};
};

TEST_F(QuestionDetailTest, SingleChoiceWithoutCounterOrNextSubmitsAtOnce) {
  auto relay = ask({question("Colour?", false)});
  const QuestionDetail shown = pane();
  EXPECT_EQ(shown.header, "Claude Code \u00B7 q");
  EXPECT_EQ(shown.counter(), std::nullopt);
  EXPECT_EQ(titles(shown), (std::vector<std::string>{"Terminal", "Other\u2026"}));
  const auto parts = shown.layout(frame);
  ASSERT_EQ(parts.options.size(), 3u);
  EXPECT_FALSE(parts.options[0].check);
  // An option with a description is the taller row.
  EXPECT_GT(parts.options[1].row.height(), parts.options[0].row.height());
  EXPECT_DOUBLE_EQ(parts.options[1].row.top() - parts.options[0].row.bottom(), 4);
  click(shown, parts.options[1].row);
  settle();
  EXPECT_EQ(relay->received(), "{\"decision\":\"allow\",\"answers\":[\"Blue\"]}\n");
  EXPECT_TRUE(model_->drafts().empty());
}

TEST_F(QuestionDetailTest, MultipleChoiceTicksInOptionOrderAndNextWaitsForATick) {
  auto relay = ask({question("Shades?", true), question("Size?", false)});
  QuestionDetail shown = pane();
  EXPECT_EQ(shown.counter(), "1/2");
  ASSERT_EQ(titles(shown), (std::vector<std::string>{"Terminal", "Other\u2026", "Next"}));
  EXPECT_FALSE(shown.buttons()[2].enabled);
  auto parts = shown.layout(frame);
  ASSERT_TRUE(parts.options[0].check);
  // Next with nothing ticked does nothing.
  click(shown, parts.buttons[2]);
  EXPECT_EQ(shown.draft->step(), 0);

  click(shown, parts.options[2].row);
  click(shown, parts.options[0].row);
  EXPECT_TRUE(shown.buttons()[2].enabled);
  parts = shown.layout(frame);
  EXPECT_TRUE(parts.options[0].chosen);
  EXPECT_FALSE(parts.options[1].chosen);
  click(shown, parts.buttons[2]);
  EXPECT_EQ(shown.draft->step(), 1);

  shown = pane();
  EXPECT_EQ(shown.counter(), "2/2");
  EXPECT_EQ(titles(shown), (std::vector<std::string>{"Terminal", "Other\u2026"}));
  click(shown, shown.layout(frame).options[0].row);
  settle();
  EXPECT_EQ(relay->received(), "{\"decision\":\"allow\",\"answers\":[\"Red, Green\",\"Red\"]}\n");
}

TEST_F(QuestionDetailTest, LastMultipleChoiceQuestionSaysDone) {
  auto relay = ask({question("Shades?", true)});
  EXPECT_EQ(titles(pane()).back(), "Done");
}

TEST_F(QuestionDetailTest, OtherOpensTheFieldPinsTheIslandAndSendsTheTrimmedText) {
  auto relay = ask({question("Colour?", false)});
  QuestionDetail shown = pane();
  const double closedHeight = shown.layout(frame).height;
  click(shown, shown.layout(frame).buttons[1]);
  EXPECT_TRUE(model_->pinned());
  EXPECT_TRUE(model_->wantsKeyboard());
  const auto parts = shown.layout(frame);
  ASSERT_TRUE(parts.field && parts.send);
  EXPECT_EQ(titles(shown)[1], "Cancel");
  // The pane grows as the island was told it would.
  EXPECT_DOUBLE_EQ(parts.height - closedHeight, 36);
  EXPECT_DOUBLE_EQ(parts.height, shown.draft->contentHeight());

  // Blank text does nothing and the field stays open.
  shown.draft->setOtherText("  \n ");
  click(shown, *parts.send);
  EXPECT_TRUE(shown.draft->otherOpen());
  EXPECT_EQ(relay->received(), "");

  shown.draft->setOtherText("  teal \n");
  click(shown, *parts.send);
  settle();
  EXPECT_EQ(relay->received(), "{\"decision\":\"allow\",\"answers\":[\"teal\"]}\n");
  EXPECT_FALSE(model_->pinned());
}

TEST_F(QuestionDetailTest, CancelClosesTheFieldAndLetsTheIslandGo) {
  auto relay = ask({question("Colour?", false)});
  const QuestionDetail shown = pane();
  click(shown, shown.layout(frame).buttons[1]);
  ASSERT_TRUE(model_->pinned());
  click(shown, shown.layout(frame).buttons[1]);
  EXPECT_FALSE(shown.draft->otherOpen());
  EXPECT_FALSE(model_->pinned());
}

TEST_F(QuestionDetailTest, TerminalAnswersTheWholeRequestWithAsk) {
  auto relay = ask({question("One?", false), question("Two?", false)});
  QuestionDetail shown = pane();
  click(shown, shown.layout(frame).options[0].row);
  shown = pane();
  EXPECT_EQ(shown.buttons()[0].tooltip, "Answer in the terminal instead");
  click(shown, shown.layout(frame).buttons[0]);
  settle();
  EXPECT_EQ(relay->received(), "{\"decision\":\"ask\"}\n");
  EXPECT_EQ(focused_, (std::vector<std::string>{"claude-q"}));
}

TEST_F(QuestionDetailTest, ClicksAfterTheRequestWentAwayDoNothing) {
  auto relay = ask({question("Colour?", false)});
  const QuestionDetail shown = pane();
  const auto parts = shown.layout(frame);
  approvals_.resolve("claude-q", ApprovalResponse{ApprovalDecision::ask, {}, {}});
  settle();
  EXPECT_EQ(relay->received(), "{\"decision\":\"ask\"}\n");
  // A new request of the same session arrives; the old pane's clicks must not answer it.
  auto next = ask({question("Colour?", false)}, "REQ-2");
  click(shown, parts.options[0].row);
  click(shown, parts.buttons[0]);
  settle();
  EXPECT_EQ(next->received(), "");
  EXPECT_NE(approvals_.pendingApproval("claude-q"), nullptr);
}

TEST_F(QuestionDetailTest, LongTextsAreCutToTheirLineLimits) {
  const std::string longText(600, 'w');
  auto relay = ask(
      {question(longText + " <b>x</b>", false, {{"A", std::string(500, 'd')}, {"<i>B</i>", ""}})});
  const QuestionDetail shown = pane();
  const auto parts = shown.layout(frame);
  EXPECT_EQ(parts.question.size(), 3u);
  EXPECT_EQ(parts.options[0].description.size(), 2u);
  EXPECT_EQ(parts.options[1].label.second, "<i>B</i>");
  QImage image(640, 400, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  shown.paint(painter, frame);
}

}  // namespace
}  // namespace tobrisk
