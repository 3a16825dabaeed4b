#include "island/QuestionDraft.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "foundation/Text.h"

namespace tobrisk {

namespace {

constexpr std::string_view separator = ", ";

// The pane's measures: parts of the stack, its gaps and padding, and the text widths.
constexpr double headerHeight = 14;
constexpr double questionLineHeight = 16;
constexpr double optionHeight = 23;
constexpr double descriptionLineHeight = 13.5;
constexpr double labelToDescription = 1;
constexpr double optionGap = 4;
constexpr double otherRowHeight = 30;
constexpr double buttonRowHeight = 26;
constexpr double partGap = 6;
constexpr double topPadding = 6;
constexpr double bottomPadding = 12;
constexpr double questionWidth = 380;
constexpr double multiDescriptionWidth = 336;
constexpr double singleDescriptionWidth = 356;

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += separator;
    text += parts[i];
  }
  return text;
}

bool isBlankCluster(std::string_view cluster) {
  for (char32_t c : Text::decode(cluster))
    if (!Text::isWhitespace(c) && !Text::isNewline(c)) return false;
  return true;
}

// White space and line breaks cut off both ends by whole grapheme clusters, so a combining mark
// that leans on a leading space stays with it instead of being left dangling.
std::string trimmedAnswer(std::string_view text) {
  const std::vector<std::string_view> clusters = Text::graphemes(text);
  std::size_t first = 0;
  std::size_t last = clusters.size();
  while (first < last && isBlankCluster(clusters[first])) ++first;
  while (last > first && isBlankCluster(clusters[last - 1])) --last;
  if (first == last) return {};
  const char* begin = clusters[first].data();
  const char* end = clusters[last - 1].data() + clusters[last - 1].size();
  return std::string(begin, end);
}

}  // namespace

QuestionDraft::QuestionDraft(std::vector<Question> questions) : questions_(std::move(questions)) {}

void QuestionDraft::setOtherText(std::string_view text) {
  assign(otherText_, Text::repairUTF8(text));
}

const Question* QuestionDraft::current() const {
  if (step_ < 0 || static_cast<std::size_t>(step_) >= questions_.size()) return nullptr;
  return &questions_[static_cast<std::size_t>(step_)];
}

std::vector<std::string> QuestionDraft::chosenLabels(const Question& question) const {
  std::vector<std::string> labels;
  // A set iterates in ascending order: option order, not the order of ticking.
  for (int index : chosen_)
    if (index >= 0 && static_cast<std::size_t>(index) < question.options.size())
      labels.push_back(question.options[static_cast<std::size_t>(index)].label);
  return labels;
}

std::optional<QuestionDraft::Answers> QuestionDraft::tap(int index) {
  const Question* question = current();
  if (question == nullptr || isComplete()) return std::nullopt;
  if (index < 0 || static_cast<std::size_t>(index) >= question->options.size()) return std::nullopt;
  if (!question->multiSelect)
    return record(question->options[static_cast<std::size_t>(index)].label);
  std::set<int> next = chosen_;
  if (!next.erase(index)) next.insert(index);
  assign(chosen_, next);
  return std::nullopt;
}

std::optional<QuestionDraft::Answers> QuestionDraft::confirm() {
  const Question* question = current();
  if (question == nullptr || isComplete() || !question->multiSelect) return std::nullopt;
  std::vector<std::string> labels = chosenLabels(*question);
  if (labels.empty()) return std::nullopt;
  return record(joined(labels));
}

std::optional<QuestionDraft::Answers> QuestionDraft::sendOther() {
  const Question* question = current();
  if (question == nullptr || isComplete()) return std::nullopt;
  std::string typed = trimmedAnswer(otherText_);
  if (typed.empty()) return std::nullopt;
  std::vector<std::string> parts;
  if (question->multiSelect) parts = chosenLabels(*question);
  parts.push_back(std::move(typed));
  return record(joined(parts));
}

std::optional<QuestionDraft::Answers> QuestionDraft::record(std::string answer) {
  Answers next = answers_;
  next.push_back(std::move(answer));
  assign(answers_, next);
  assign(chosen_, std::set<int>());
  assign(otherOpen_, false);
  assign(otherText_, std::string());
  if (static_cast<std::size_t>(step_) + 1 >= questions_.size()) return answers_;
  assign(step_, step_ + 1);
  changed();
  return std::nullopt;
}

void QuestionDraft::toggleOther() {
  assign(otherOpen_, !otherOpen_);
  changed();
}

int QuestionDraft::lines(std::string_view text, double size, double width, int limit) {
  double total = 0;
  for (char32_t scalar : Text::decode(text)) total += scalar <= 0x2E80 ? 0.56 * size : size;
  const double estimate = width > 0 ? std::ceil(total / width) : 1;
  const int upper = std::max(1, limit);
  if (!(estimate >= 1)) return 1;
  return estimate >= upper ? upper : static_cast<int>(estimate);
}

double QuestionDraft::contentHeight() const {
  std::vector<double> parts = {headerHeight};
  if (const Question* question = current()) {
    parts.push_back(questionLineHeight * lines(question->question, 13, questionWidth, 3));
    const double descriptionWidth =
        question->multiSelect ? multiDescriptionWidth : singleDescriptionWidth;
    double options = 0;
    for (const QuestionOption& option : question->options) {
      options += optionHeight;
      if (!option.description.empty())
        options += descriptionLineHeight * lines(option.description, 11, descriptionWidth, 2) +
                   labelToDescription;
    }
    if (!question->options.empty())
      options += optionGap * static_cast<double>(question->options.size() - 1);
    parts.push_back(options);
  }
  if (otherOpen_) parts.push_back(otherRowHeight);
  parts.push_back(buttonRowHeight);
  double height = topPadding + bottomPadding + partGap * static_cast<double>(parts.size() - 1);
  for (double part : parts) height += part;
  return height;
}

}  // namespace tobrisk
