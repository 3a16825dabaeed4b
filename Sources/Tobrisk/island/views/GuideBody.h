#pragma once

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "island/IslandMetrics.h"
#include "session/SessionRecord.h"
#include "settings/OnboardingModel.h"

class QPainter;

namespace tobrisk {

// The first-run guide inside the island's body: the summary of what was found, the page to
// choose what to connect, and the results. It lives in the island's views because the island's
// root view draws it with the island's painter and kit and forwards its clicks; the state is all
// in the guide's model. A value; the root view builds it for each paint and click.
struct GuideBody {
  static constexpr double width = 460;
  static constexpr double sideInset = 32;
  static constexpr double topInset = 4;
  static constexpr double bottomInset = 14;
  static constexpr double rowHeight = 29;  // a switch row: 6 + 17 + 6

  std::shared_ptr<OnboardingModel> model;
  IslandMetrics metrics;
  // Ends the guide: the island's endGuide().
  std::function<void()> finish;
  // How far the page's list (choose's switches, done's result lines) is scrolled, in points; the
  // layout keeps it within the list.
  double scroll = 0;
  // The page to lay out; without one, the model's current page. A page just left is drawn this
  // way while it fades out.
  std::optional<OnboardingModel::Step> step;

  // One thing that takes a click.
  struct Control {
    enum class Kind { button, toggle };
    Kind kind = Kind::button;
    std::string name;  // the button's title or the row's title, translated
    QRectF rect;       // the capsule, or the whole switch row
    bool prominent = false;
    bool isDefault = false;  // Return presses it
    bool enabled = true;
    bool on = false;  // toggles
    std::function<void()> action;
  };
  // A line of text as placed on the page.
  struct Text {
    std::string text;
    QRectF rect;
    QFont font;
    double opacity = 1;
    bool wrap = false;
  };
  struct Icon {
    std::optional<Source> agent;  // an agent's logo, else a symbol
    std::string symbol;
    QRectF rect;
    double size = 0;
  };
  struct Layout {
    std::vector<Text> texts;
    std::vector<Icon> icons;
    std::vector<Control> controls;
    // The page's scrolled list: where it is drawn, how tall its entries are in all and how far
    // they are scrolled. Only what reaches into the list is laid out, and it is drawn clipped.
    QRectF list;
    double listHeight = 0;
    double offset = 0;
  };

  // The page laid out: `step`, else the model's.
  OnboardingModel::Step shownPage() const;
  // Everything on the shown page inside `frame`, the island's guide rectangle.
  Layout layout(const QRectF& frame) const;
  // How far the shown page's list scrolls; 0 when it fits or the page has none.
  double maxScroll(const QRectF& frame) const;

  void paint(QPainter& painter, const QRectF& frame) const;
  // Runs the control under the point; says whether there was one.
  bool click(const QPointF& point, const QRectF& frame) const;
  // Runs the page's default button (Return); says whether there was one.
  bool pressDefault(const QRectF& frame) const;

  static std::string accessibleLabel();
  // The GitHub row's detail for the check's answer so far.
  std::string githubDetail() const;

  // The island's buttons, as wide and as high as IslandButton makes them.
  static double buttonWidth(const std::string& title, bool prominent);
  static double buttonHeight();
};

}  // namespace tobrisk
