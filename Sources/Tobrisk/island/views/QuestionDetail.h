#pragma once

#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "island/QuestionDraft.h"
#include "island/views/IslandButton.h"
#include "session/Scheduler.h"

class QPainter;

namespace tobrisk {

class IslandActions;
class IslandModel;
struct DetailControl;

// The expanded island's pane for an agent's questions: the current question of the draft, its
// options as rows, the free-text field while open, and the Terminal, Other…/Cancel and Next/Done
// buttons. A value over the shared draft: it reads the draft when drawn, and its answering
// controls fetch the draft from the model again when clicked, doing nothing when the model no
// longer holds that draft (the request was answered or withdrawn). Main thread only.
struct QuestionDetail {
  static constexpr double sidePadding = 30;
  static constexpr double topPadding = 6;
  static constexpr double bottomPadding = 12;
  static constexpr double spacing = 6;
  static constexpr double optionSpacing = 4;
  static constexpr double optionPaddingX = 12;
  static constexpr double optionPaddingY = 4;
  static constexpr double optionRadius = 8;
  static constexpr double checkSize = 12;
  static constexpr double fieldPaddingX = 10;
  static constexpr double fieldPaddingY = 5;
  static constexpr double fieldRadius = 8;
  static constexpr int questionLines = 3;
  static constexpr int descriptionLines = 2;

  IslandItem item;
  std::shared_ptr<QuestionDraft> draft;
  std::string header;  // "Claude · project"
  // What the controls call; empty in a pane made without the model's actions.
  std::function<void(int)> tap;
  std::function<void()> confirm, sendOther, toggleOther, terminal;

  static QuestionDetail make(const IslandItem& item, std::shared_ptr<QuestionDraft> draft,
                             IslandModel& model, IslandActions* actions);

  static QFont headerFont();
  static QFont counterFont();
  static QFont questionFont();
  static QFont labelFont();
  static QFont descriptionFont();
  static QFont fieldFont();

  // "2/3" while the draft holds two or more questions.
  std::optional<std::string> counter() const;
  // The buttons of the bottom row, left to right: Terminal, Other…/Cancel, and Next/Done on a
  // multiple-choice question (disabled while nothing is ticked).
  std::vector<IslandButton> buttons() const;
  IslandButton sendButton() const;

  struct Option {
    QRectF row;
    std::optional<QRectF> check;  // multiple choice only
    std::pair<QRectF, QString> label;
    std::vector<std::pair<QRectF, QString>> description;
    bool chosen = false;
  };
  struct Layout {
    std::pair<QRectF, QString> header;
    std::optional<std::pair<QRectF, QString>> counter;
    std::vector<std::pair<QRectF, QString>> question;
    std::vector<Option> options;
    std::optional<QRectF> field, send;  // while the free-text field is open
    std::vector<QRectF> buttons;
    double height = 0;  // from the frame's top to the end of the bottom padding
  };
  Layout layout(const QRectF& frame) const;

  void paint(QPainter& painter, const QRectF& frame) const;
  std::vector<DetailControl> controls(const QRectF& frame) const;
};

}  // namespace tobrisk
