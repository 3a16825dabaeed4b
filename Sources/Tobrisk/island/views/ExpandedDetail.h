#pragma once

#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "island/views/IslandButton.h"
#include "island/views/QuestionDetail.h"
#include "session/Scheduler.h"

class QPainter;

namespace tobrisk {

class IslandActions;
class IslandModel;
struct DetailPane;

// Something in the expanded island that takes a click: where, what it does, its tooltip, and
// what assistive tools call it.
struct DetailControl {
  QPainterPath shape;
  std::function<void()> action;  // empty for a disabled control, which still takes the click
  std::optional<std::string> tooltip;
  bool defaultAction = false;  // also pressed by Return
  std::string name;            // its title, or an icon button's tooltip; already translated
  bool enabled = true;
  std::optional<bool> checked = std::nullopt;  // a multiple-choice option: whether it is chosen
};

// What the island shows under the primary item's row while expanded, when the item is not the
// update item: the answer to an agent's permission request, or the item's own pane. A value made
// from the model when the island changes; it reads the model again when clicked, so a click
// never answers a request that is no longer the one shown.
struct ExpandedDetail {
  // The first that applies, in this order.
  enum class Pane { question, changes, usage, clipboard, alert, standard };

  // The standard layout: headline, title, source and project, summary, and a row of buttons.
  struct Standard {
    static constexpr double sidePadding = 30;
    static constexpr double topPadding = 6;
    static constexpr double bottomPadding = 12;
    static constexpr double spacing = 5;
    static constexpr int summaryLines = 2;

    std::string headline;
    std::optional<std::string> title;
    std::string meta;     // "Claude · project" or "project · detail"
    std::string summary;  // a single space when the record has none, so the line keeps its height
    bool approvalRow = false;
    std::vector<IslandButton> buttons;

    static QFont headlineFont();
    static QFont titleFont();
    static QFont metaFont();
    static QFont summaryFont();

    struct Layout {
      std::vector<std::pair<QRectF, QString>> headline;  // one rect per line
      std::optional<std::pair<QRectF, QString>> title;
      std::pair<QRectF, QString> meta;
      std::vector<std::pair<QRectF, QString>> summary;
      QRectF buttonRow;
      std::vector<QRectF> buttons;
    };
    Layout layout(const QRectF& frame) const;
    void paint(QPainter& painter, const QRectF& frame) const;
    std::vector<DetailControl> controls(const QRectF& frame) const;
  };

  IslandItem item;
  Pane pane = Pane::standard;
  std::optional<Standard> standard;
  std::optional<QuestionDetail> question;
  // The change, usage, clipboard or alert pane, and the actions its controls go to.
  std::shared_ptr<DetailPane> rich;
  IslandActions* actions = nullptr;

  // Chooses the pane for the item and builds it. Without actions the buttons do nothing.
  static ExpandedDetail make(const IslandItem& item, IslandModel& model, IslandActions* actions);
  static Pane choose(const IslandItem& item, IslandModel& model, IslandActions* actions);

  void paint(QPainter& painter, const QRectF& frame) const;
  // Front to back is irrelevant: controls do not overlap.
  std::vector<DetailControl> controls(const QRectF& frame) const;
  // The question pane's free-text field while it is open: where the text field goes.
  std::optional<QRectF> textField(const QRectF& frame) const;
};

// "Claude · project": the parts joined by a space, a middle dot and a space.
std::string dotted(std::string_view left, std::string_view right);

}  // namespace tobrisk
