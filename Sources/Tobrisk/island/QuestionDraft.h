#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "session/Question.h"
#include "app/ObserverList.h"
#include "platform/MainLoop.h"

namespace tobrisk {

// The answers to an agent's questions while the user gives them, one question at a time: turns
// clicks and typed text into one answer text per question. Main thread only.
//
// `tap`, `confirm` and `sendOther` return nothing while there is nothing to submit (the input was
// ignored, an option was ticked, or the draft moved on to the next question) and the complete list,
// one answer per question in question order, once the last question is answered. A completed draft
// hands its list back once and ignores every later input.
class QuestionDraft final {
 public:
  using Answers = std::vector<std::string>;

  // Usable questions have 1 to 6 options each; a draft without questions, or whose question lacks
  // an option asked for, ignores every input instead of reading past its lists.
  explicit QuestionDraft(std::vector<Question> questions);
  QuestionDraft(const QuestionDraft&) = delete;
  QuestionDraft& operator=(const QuestionDraft&) = delete;

  const std::vector<Question>& questions() const { return questions_; }
  // Observed state: a change of any of these tells the observers; assigning an equal value does
  // not.
  int step() const { return step_; }
  const Answers& answers() const { return answers_; }
  const std::set<int>& chosen() const { return chosen_; }
  bool otherOpen() const { return otherOpen_; }
  const std::string& otherText() const { return otherText_; }
  // The free-text field's binding. Ill-formed UTF-8 is repaired.
  void setOtherText(std::string_view text);
  [[nodiscard]] Cancellable observe(std::function<void()> observer) {
    return observers_.add(std::move(observer));
  }

  // Set by the island model: called when the draft moves to the next question and when the
  // free-text field opens or closes, synchronously.
  std::function<void()> onChange;

  // The question on screen; nothing for a draft without questions.
  const Question* current() const;
  bool isComplete() const { return !questions_.empty() && answers_.size() >= questions_.size(); }

  // The user clicked option `index` of the current question: answers a single-choice question,
  // ticks or unticks an option of a multiple-choice one. Indices out of range are ignored.
  std::optional<Answers> tap(int index);
  // Answers a multiple-choice question with its ticked options; nothing ticked, or a single-choice
  // question, is ignored.
  std::optional<Answers> confirm();
  // Answers with the typed text, trimmed, after the ticked options of a multiple-choice question.
  // Blank text is ignored and stays in the open field.
  std::optional<Answers> sendOther();
  // Opens or closes the free-text field; the typed text is kept while it is closed.
  void toggleOther();

  // The estimated height of the question pane for the current question, before it is laid out.
  double contentHeight() const;
  // Estimated lines of `text` at a font size over a width: 0.56 × size per scalar up to U+2E80,
  // the full size above (wide scripts), rounded up, at least 1 and at most `limit`.
  static int lines(std::string_view text, double size, double width, int limit);

 private:
  template <typename T>
  void assign(T& field, const T& value) {
    if (field == value) return;
    field = value;
    observers_.notify();
  }
  // The labels of the ticked options in option order.
  std::vector<std::string> chosenLabels(const Question& question) const;
  std::optional<Answers> record(std::string answer);
  void changed() {
    if (onChange) onChange();
  }

  std::vector<Question> questions_;
  int step_ = 0;
  Answers answers_;
  std::set<int> chosen_;
  bool otherOpen_ = false;
  std::string otherText_;
  ObserverList<> observers_;
};

}  // namespace tobrisk
