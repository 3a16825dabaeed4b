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

class RecordingSpeech final : public Speech {
 public:
  explicit RecordingSpeech(std::vector<std::string>& spoken) : spoken_(spoken) {}
  bool screenReaderRunning() override { return true; }
  void announce(const std::string& text) override { spoken_.push_back(text); }

 private:
  std::vector<std::string>& spoken_;
};

// The island over real record files: what a refresh plays, says and makes room for.
class IslandAnnouncementTest : public ::testing::Test, protected test::IslandSources {
 protected:
  IslandAnnouncementTest() {
    prefs_.setSoundEnabled(true);
    approvals_.start();
    IslandMetrics metrics;
    metrics.notchWidth = 185;
    metrics.notchHeight = 32;
    model_ = makeModel(metrics);
    model_->announcer().playSound = [this](std::string_view name) {
      played_.emplace_back(name, loop_.now());
    };
    model_->announcer().setSpeech(std::make_unique<RecordingSpeech>(spoken_));
  }

  void write(const std::string& id, SessionState state, std::optional<std::string> title = {}) {
    SessionStore::update(Source::claude, id, TobriskPaths::sessionsDirectory(),
                         [&](std::optional<SessionRecord>& made) {
                           made = SessionRecord(Source::claude, id, "/w/" + id, loop_.now());
                           made->state = state;
                           made->title = title;
                           made->updatedAt = loop_.now();
                         });
    monitor_.reload(loop_.now());
    model_->refresh(loop_.now());
  }

  // The relay's two steps for a question: the awaiting record, then the request it waits on.
  std::unique_ptr<test::LineClient> ask(const std::string& id, std::vector<Question> questions) {
    write(id, SessionState::awaiting);
    ApprovalRequest request{"req-" + id,  Source::claude,       id,
                            "/w/" + id,   "AskUserQuestion",    std::nullopt,
                            std::nullopt, std::move(questions), std::nullopt};
    auto client = std::make_unique<test::LineClient>(TobriskPaths::approvalSocket());
    client->send(encodeApprovalRequest(request) + "\n");
    while (loop_.pump(0.02)) {
    }
    model_->refresh(loop_.now());
    return client;
  }

  std::unique_ptr<IslandModel> model_;
  std::vector<std::pair<std::string, double>> played_;
  std::vector<std::string> spoken_;
};

TEST_F(IslandAnnouncementTest, WhatWaitsAtLaunchIsQuietWhatComesLaterSoundsOnce) {
  write("a", SessionState::awaiting);
  loop_.advance(1);
  EXPECT_TRUE(played_.empty());
  EXPECT_TRUE(spoken_.empty());

  write("b", SessionState::failed);
  ASSERT_EQ(played_.size(), 1u);
  EXPECT_EQ(played_[0].first, "Funk");
  ASSERT_EQ(spoken_.size(), 1u);
  EXPECT_NE(spoken_[0].find(", b, "), std::string::npos) << spoken_[0];

  const double appeared = loop_.now();
  write("c", SessionState::working);
  EXPECT_EQ(played_.size(), 1u);
  model_->refresh(loop_.now());
  loop_.advance(1);
  ASSERT_EQ(played_.size(), 2u);
  EXPECT_EQ(played_[1].first, "Glass");
  EXPECT_GT(played_[1].second, appeared);
  EXPECT_EQ(spoken_.size(), 1u);
}

TEST_F(IslandAnnouncementTest, ThePrimarysTitleTakesALineOnlyWhileItIsPrimary) {
  write("a", SessionState::working, "Fix the login");
  EXPECT_EQ(model_->metrics().titleHeight, 18);
  EXPECT_EQ(model_->metrics().titleWing, 0);  // no notch to stand beside
  EXPECT_EQ(model_->metrics().bodyRect(true).height, 32 + 120 + 18);

  fs::remove(SessionStore::fileURL(Source::claude, "a", TobriskPaths::sessionsDirectory()));
  write("b", SessionState::working);
  EXPECT_EQ(model_->layout().primary->record.sessionID, "b");
  EXPECT_EQ(model_->metrics().titleHeight, 0);
}

TEST_F(IslandAnnouncementTest, AQuestionGrowsTheBodyToItsPanelAndGivesTheRoomBackWhenAnswered) {
  std::vector<Question> questions;
  for (const char* text : {"Which colour should the header use?", "And the footer?"})
    questions.push_back(Question{text, "Q", {{"Red", ""}, {"Blue", "the calm one"}}, false});
  auto client = ask("q", questions);
  ASSERT_EQ(model_->layout().primary->record.sessionID, "q");
  const std::shared_ptr<QuestionDraft> draft = model_->questionDraft(*model_->layout().primary);
  ASSERT_NE(draft, nullptr);
  ASSERT_GT(draft->contentHeight(), 120);  // a long question needs more than the usual room
  EXPECT_EQ(model_->metrics().extraHeight, draft->contentHeight() - 120);
  EXPECT_EQ(model_->metrics().bodyRect(true).height, 32 + draft->contentHeight());

  model_->submit(*model_->layout().primary, {"Red", "Blue"});
  write("q", SessionState::working);
  EXPECT_EQ(model_->metrics().extraHeight, 0);
  EXPECT_EQ(model_->metrics().bodyRect(true).height, 32 + 120);
}

}  // namespace
}  // namespace tobrisk
