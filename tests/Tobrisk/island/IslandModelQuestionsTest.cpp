#include <gtest/gtest.h>

#include "FakeWorkspace.h"
#include "LineClient.h"
#include "ManualMainLoop.h"
#include "session/SessionStore.h"
#include "IslandSources.h"
#include "TestSupport.h"
#include "session/TobriskPaths.h"
#include "island/IslandModel.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using test::LineClient;
using test::ScopedEnv;
using test::ScopedTempDir;

Question question(std::string text, bool multiSelect = false) {
  return Question{std::move(text), "Q", {{"Red", ""}, {"Blue", "the calm one"}}, multiSelect};
}

// The model with a listening approval server: requests come from relays over the real socket and
// the answers go back to them.
class IslandModelQuestionsTest : public ::testing::Test, protected test::IslandSources {
 protected:
  IslandModelQuestionsTest() {
    approvals_.start();
    model_ = makeModel(IslandMetrics{});
    model_->onLayoutChange = [this] { ++layoutChanges_; };
  }

  // The relay's two steps for a question: the awaiting record, then the request it waits on.
  std::unique_ptr<LineClient> ask(Source source, const std::string& session,
                                  std::optional<std::vector<Question>> questions,
                                  const std::string& id) {
    SessionStore::update(source, session, TobriskPaths::sessionsDirectory(),
                         [&](std::optional<SessionRecord>& made) {
                           made = SessionRecord(source, session, "/w/" + session, loop_.now());
                           made->state = SessionState::awaiting;
                           made->tool = "AskUserQuestion";
                           made->updatedAt = loop_.now();
                         });
    // The summary tells requests apart: an equal one would join the waiting request.
    std::optional<std::string> summary;
    if (questions && !questions->empty()) summary = questions->front().question;
    ApprovalRequest request{id,
                            source,
                            session,
                            "/w/" + session,
                            "AskUserQuestion",
                            std::move(summary),
                            std::nullopt,
                            std::move(questions),
                            std::nullopt};
    auto client = std::make_unique<LineClient>(TobriskPaths::approvalSocket());
    client->send(encodeApprovalRequest(request) + "\n");
    settle();
    monitor_.reload(loop_.now());
    model_->refresh(loop_.now());
    return client;
  }

  void settle() {
    while (loop_.pump(0.02)) {
    }
  }

  const IslandItem& primary() const { return *model_->layout().primary; }

  static std::optional<ApprovalResponse> reply(LineClient& client) {
    const std::string& text = client.received();
    if (text.empty() || text.back() != '\n') return std::nullopt;
    return decodeApprovalResponse(std::string_view(text).substr(0, text.size() - 1));
  }

  std::unique_ptr<IslandModel> model_;
  int layoutChanges_ = 0;
};

TEST_F(IslandModelQuestionsTest, AnsweredDraftResolvesTheRelaysRequestWithAllowAndTheAnswers) {
  auto relay = ask(Source::claude, "s",
                   std::vector<Question>{question("Colour?"), question("Shades?", true)}, "REQ-1");
  ASSERT_TRUE(model_->layout().primary);
  std::shared_ptr<QuestionDraft> draft = model_->questionDraft(primary());
  ASSERT_TRUE(draft);
  EXPECT_EQ(model_->questionDraft(primary()), draft);

  // Moving to the next question asks the panel to measure again.
  const int before = layoutChanges_;
  EXPECT_EQ(draft->tap(1), std::nullopt);
  EXPECT_EQ(layoutChanges_, before + 1);
  draft->tap(0);
  model_->toggleOther(*draft);
  draft->setOtherText(" teal\n");
  std::optional<QuestionDraft::Answers> answers = draft->sendOther();
  ASSERT_EQ(answers, (QuestionDraft::Answers{"Blue", "Red, teal"}));

  model_->setPinned(true);
  model_->submit(primary(), *answers);
  settle();
  const std::optional<ApprovalResponse> response = reply(*relay);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->decision, ApprovalDecision::allow);
  EXPECT_EQ(response->message, std::nullopt);
  EXPECT_EQ(response->answers, answers);
  EXPECT_TRUE(model_->drafts().empty());
  EXPECT_FALSE(model_->pinned());
  EXPECT_EQ(approvals_.pendingApproval("claude-s"), nullptr);
  const SessionStore::LoadResult record = SessionStore::load(
      SessionStore::fileURL(Source::claude, "s", TobriskPaths::sessionsDirectory()));
  ASSERT_TRUE(record.record);
  EXPECT_EQ(record.record->state, SessionState::working);
}

TEST_F(IslandModelQuestionsTest, OnlyAwaitingItemsWithUsableQuestionsGetADraft) {
  auto tool = ask(Source::codex, "plain", std::nullopt, "REQ-plain");
  ASSERT_TRUE(model_->layout().primary);
  EXPECT_EQ(model_->questionDraft(primary()), nullptr);

  // The server drops a list the island cannot index and answers the relay in its terminal.
  auto empty = ask(Source::grok, "empty", std::vector<Question>{}, "REQ-empty");
  EXPECT_EQ(reply(*empty)->decision, ApprovalDecision::ask);
  for (const IslandItem& item : model_->layout().bubbles) {
    SCOPED_TRACE(item.record.key());
    EXPECT_EQ(model_->questionDraft(item), nullptr);
  }

  auto asked = ask(Source::claude, "q", std::vector<Question>{question("Colour?")}, "REQ-q");
  IslandItem item = primary();
  ASSERT_EQ(item.record.key(), "claude-q");
  ASSERT_TRUE(model_->questionDraft(item));
  item.display = DisplayState::working;
  EXPECT_EQ(model_->questionDraft(item), nullptr);
  EXPECT_TRUE(model_->drafts().contains("REQ-q"));
}

TEST_F(IslandModelQuestionsTest, ANewRequestGetsAFreshDraftAndDropsTheOther) {
  auto first = ask(Source::claude, "a", std::vector<Question>{question("One?")}, "REQ-a");
  std::shared_ptr<QuestionDraft> a = model_->questionDraft(primary());
  ASSERT_TRUE(a);
  a->setOtherText("typed");

  // The same session asks again: the new request replaces the old one and starts afresh.
  auto second = ask(Source::claude, "a", std::vector<Question>{question("Two?")}, "REQ-a2");
  std::shared_ptr<QuestionDraft> again = model_->questionDraft(primary());
  ASSERT_TRUE(again);
  EXPECT_NE(again, a);
  EXPECT_EQ(again->questions().at(0).question, "Two?");
  EXPECT_EQ(again->otherText(), "");
  EXPECT_EQ(model_->drafts().size(), 1u);
  EXPECT_TRUE(model_->drafts().contains("REQ-a2"));
}

TEST_F(IslandModelQuestionsTest, TheKeyboardIsWantedOnlyWhilePinnedWithTheFieldOpen) {
  auto relay = ask(Source::claude, "k", std::vector<Question>{question("Colour?")}, "REQ-k");
  ASSERT_TRUE(model_->layout().primary);
  EXPECT_FALSE(model_->wantsKeyboard());

  std::shared_ptr<QuestionDraft> draft = model_->questionDraft(primary());
  model_->toggleOther(*draft);
  EXPECT_TRUE(draft->otherOpen());
  EXPECT_TRUE(model_->pinned());
  EXPECT_TRUE(model_->wantsKeyboard());

  model_->setPinned(false);
  EXPECT_FALSE(model_->wantsKeyboard());
  model_->setPinned(true);
  model_->toggleOther(*draft);
  EXPECT_FALSE(model_->pinned());
  EXPECT_FALSE(model_->wantsKeyboard());
}

TEST_F(IslandModelQuestionsTest, ADraftThatOutlivesTheModelChangesSafely) {
  auto relay =
      ask(Source::claude, "o", std::vector<Question>{question("A?"), question("B?")}, "REQ-o");
  std::shared_ptr<QuestionDraft> draft = model_->questionDraft(primary());
  ASSERT_TRUE(draft);
  model_.reset();
  EXPECT_EQ(draft->tap(0), std::nullopt);
  EXPECT_EQ(draft->step(), 1);
}

}  // namespace
}  // namespace tobrisk
