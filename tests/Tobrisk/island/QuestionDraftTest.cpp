#include <gtest/gtest.h>

#include <variant>

#include "island/QuestionDraft.h"

namespace tobrisk {
namespace {

using Answers = QuestionDraft::Answers;

Question single(std::vector<std::string> labels, std::string text = "Which one?") {
  Question question{std::move(text), "Pick", {}, false};
  for (std::string& label : labels) question.options.push_back({std::move(label), ""});
  return question;
}

Question multi(std::vector<std::string> labels) {
  Question question = single(std::move(labels), "Which ones?");
  question.multiSelect = true;
  return question;
}

// What the user does, in order.
struct Tap {
  int index;
};
struct Confirm {};
struct Type {
  std::string text;
};
struct Send {};
struct Toggle {};
using Action = std::variant<Tap, Confirm, Type, Send, Toggle>;

// Runs the actions; every one but the last must return nothing; gives what the last returned.
std::optional<Answers> play(QuestionDraft& draft, const std::vector<Action>& actions) {
  std::optional<Answers> result;
  for (std::size_t i = 0; i < actions.size(); ++i) {
    EXPECT_FALSE(result) << "a list came back before action " << i;
    result = std::visit(
        [&draft](const auto& action) -> std::optional<Answers> {
          using T = std::decay_t<decltype(action)>;
          if constexpr (std::is_same_v<T, Tap>) return draft.tap(action.index);
          if constexpr (std::is_same_v<T, Confirm>) return draft.confirm();
          if constexpr (std::is_same_v<T, Type>) draft.setOtherText(action.text);
          if constexpr (std::is_same_v<T, Send>) return draft.sendOther();
          if constexpr (std::is_same_v<T, Toggle>) draft.toggleOther();
          return std::nullopt;
        },
        actions[i]);
  }
  return result;
}

TEST(QuestionDraft, ClicksTicksAndTypedTextBecomeOneAnswerPerQuestion) {
  struct Case {
    const char* name;
    std::vector<Question> questions;
    std::vector<Action> actions;
    std::optional<Answers> result;
  };
  const Question abc = multi({"A", "B", "C"});
  const Case cases[] = {
      {"single choice answers with the label", {single({"Yes", "No"})}, {Tap{1}}, Answers{"No"}},
      {"two questions in order",
       {single({"Red", "Blue"}), single({"Big", "Small"})},
       {Tap{1}, Tap{0}},
       Answers{"Blue", "Big"}},
      {"ticks join in option order", {abc}, {Tap{2}, Tap{0}, Confirm{}}, Answers{"A, C"}},
      {"ticking twice unticks", {abc}, {Tap{0}, Tap{0}, Confirm{}}, std::nullopt},
      {"confirm with nothing ticked", {abc}, {Confirm{}}, std::nullopt},
      {"confirm on a single choice", {single({"Yes", "No"})}, {Confirm{}}, std::nullopt},
      {"ticks then trimmed text",
       {abc},
       {Tap{0}, Toggle{}, Type{"  my own \n"}, Send{}},
       Answers{"A, my own"}},
      {"typed text alone on multiple choice", {abc}, {Type{"\tmine"}, Send{}}, Answers{"mine"}},
      {"single choice takes the text alone",
       {single({"Yes", "No"})},
       {Type{"\r\n maybe\r\n"}, Send{}},
       Answers{"maybe"}},
      {"blank text is no answer", {single({"Yes"})}, {Type{" \n\u3000\r\n"}, Send{}}, std::nullopt},
      {"indices out of range", {single({"Yes", "No"})}, {Tap{-1}, Tap{2}}, std::nullopt},
      {"mixed kinds across three questions",
       {single({"X", "Y"}), abc, single({"Z"})},
       {Tap{0}, Tap{1}, Confirm{}, Type{"later"}, Send{}},
       Answers{"X", "B", "later"}},
      {"a wide space and an emoji sequence",
       {single({"Yes"})},
       {Type{"\u3000\U0001F469\u200D\U0001F4BB \u3000"}, Send{}},
       Answers{"\U0001F469\u200D\U0001F4BB"}},
      // The leading space carries an accent: cutting it would leave the mark without its base.
      {"a space that carries a combining mark stays",
       {single({"Yes"})},
       {Type{" \u0301ok "}, Send{}},
       Answers{" \u0301ok"}},
      {"no questions: nothing is answered",
       {},
       {Tap{0}, Type{"x"}, Send{}, Confirm{}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuestionDraft draft(c.questions);
    EXPECT_EQ(play(draft, c.actions), c.result);
  }
}

TEST(QuestionDraft, AnsweringANonLastQuestionStartsTheNextAfreshAndTellsOnce) {
  QuestionDraft draft({multi({"A", "B"}), single({"Yes", "No"})});
  int changes = 0;
  draft.onChange = [&changes] { ++changes; };
  draft.tap(1);
  draft.toggleOther();
  draft.setOtherText("also");
  ASSERT_EQ(changes, 1);  // the field opening

  EXPECT_EQ(draft.sendOther(), std::nullopt);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(draft.step(), 1);
  EXPECT_EQ(draft.answers(), Answers{"B, also"});
  EXPECT_TRUE(draft.chosen().empty());
  EXPECT_FALSE(draft.otherOpen());
  EXPECT_EQ(draft.otherText(), "");

  EXPECT_EQ(draft.tap(0), (Answers{"B, also", "Yes"}));
  EXPECT_EQ(draft.step(), 1);  // stays on the last question
  EXPECT_EQ(changes, 2);       // and does not move on

  // The list is handed back once: a late click cannot add a third answer.
  draft.toggleOther();
  draft.setOtherText("late");
  EXPECT_EQ(draft.tap(1), std::nullopt);
  EXPECT_EQ(draft.sendOther(), std::nullopt);
  EXPECT_EQ(draft.answers(), (Answers{"B, also", "Yes"}));
}

TEST(QuestionDraft, IgnoredInputChangesNothingAndEqualValuesNotifyNobody) {
  QuestionDraft draft({single({"Yes", "No"})});
  int notified = 0;
  Cancellable observation = draft.observe([&notified] { ++notified; });
  int changes = 0;
  draft.onChange = [&changes] { ++changes; };

  draft.toggleOther();
  draft.setOtherText("  \n ");
  ASSERT_EQ(notified, 2);
  draft.setOtherText("  \n ");
  EXPECT_EQ(draft.tap(-1), std::nullopt);
  EXPECT_EQ(draft.tap(2), std::nullopt);
  EXPECT_EQ(draft.confirm(), std::nullopt);
  EXPECT_EQ(draft.sendOther(), std::nullopt);
  EXPECT_EQ(notified, 2);
  EXPECT_EQ(changes, 1);
  // The blank answer stays in the open field for the user to fix.
  EXPECT_TRUE(draft.otherOpen());
  EXPECT_EQ(draft.otherText(), "  \n ");
  EXPECT_EQ(draft.step(), 0);
  EXPECT_TRUE(draft.answers().empty());

  // Closing keeps the text for when the field opens again.
  draft.toggleOther();
  EXPECT_FALSE(draft.otherOpen());
  EXPECT_EQ(draft.otherText(), "  \n ");
  EXPECT_EQ(changes, 2);
}

TEST(QuestionDraft, TypedBytesThatAreNotUTF8AreRepaired) {
  QuestionDraft draft({single({"Yes"})});
  draft.setOtherText("ok\xff");
  EXPECT_EQ(draft.otherText(), "ok\uFFFD");
  EXPECT_EQ(draft.sendOther(), Answers{"ok\uFFFD"});
}

TEST(QuestionDraft, LinesCountNarrowAndWideScalarsWithinTheLimit) {
  struct Case {
    const char* name;
    std::string text;
    double size, width;
    int limit, lines;
  };
  std::string cjk;
  for (int i = 0; i < 50; ++i) cjk += "\u4E2D";
  const Case cases[] = {
      {"empty text is one line", "", 13, 380, 3, 1},
      {"100 letters: 728 over 380", std::string(100, 'a'), 13, 380, 3, 2},
      {"50 CJK: 650 over 380", cjk, 13, 380, 3, 2},
      {"one letter", "a", 13, 380, 3, 1},
      {"long text stops at the limit", std::string(5000, 'a'), 13, 380, 3, 3},
      {"long text stops at a limit of 2", cjk + cjk, 11, 336, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QuestionDraft::lines(c.text, c.size, c.width, c.limit), c.lines);
  }
  // U+2E80 is still narrow (60 × 5.6 + 5.6 = 341.6, one line); U+2E81 is wide (346, two).
  EXPECT_EQ(QuestionDraft::lines(std::string(60, 'a') + "\u2E81", 10, 345, 9), 2);
  EXPECT_EQ(QuestionDraft::lines(std::string(60, 'a') + "\u2E80", 10, 345, 9), 1);
}

TEST(QuestionDraft, ContentHeightFollowsTheQuestionPane) {
  Question described = single({"One", "Two"});
  // 56 letters at size 11 are 344.96 wide: one line at 356, two at 336.
  described.options[0].description = std::string(56, 'd');
  Question describedMulti = described;
  describedMulti.multiSelect = true;
  struct Case {
    const char* name;
    Question question;
    double height;
  };
  const Case cases[] = {
      {"two plain options", single({"Yes", "No"}), 142},
      {"a three-line question at most", single({"Yes", "No"}, std::string(2000, 'q')), 142 + 32},
      {"a description on single choice", described, 142 + 13.5 + 1},
      {"a description on multiple choice", describedMulti, 142 + 27 + 1},
      {"six options", single({"1", "2", "3", "4", "5", "6"}), 142 + 4 * 27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuestionDraft draft({c.question});
    EXPECT_DOUBLE_EQ(draft.contentHeight(), c.height);
    draft.toggleOther();
    EXPECT_DOUBLE_EQ(draft.contentHeight(), c.height + 36);
  }
  // The height is that of the question on screen.
  QuestionDraft draft({single({"Yes", "No"}), single({"1", "2", "3"})});
  draft.tap(0);
  EXPECT_DOUBLE_EQ(draft.contentHeight(), 142 + 27);
  // A draft without questions still measures, without reading a question.
  EXPECT_DOUBLE_EQ(QuestionDraft({}).contentHeight(), 14 + 26 + 6 + 6 + 12);
}

}  // namespace
}  // namespace tobrisk
