#include "island/views/ExpandedDetail.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/L10n.h"
#include "island/IslandActions.h"
#include "island/IslandModel.h"
#include "island/Labels.h"
#include "island/views/DetailPane.h"
#include "island/views/IslandText.h"
#include "island/views/PixelText.h"
#include "island/views/TextLines.h"

namespace tobrisk {

namespace {

QFont systemFont(double size, QFont::Weight weight) {
  QFont font;
  font.setPixelSize(static_cast<int>(size));
  font.setWeight(weight);
  return font;
}

using IslandText::white;

double lineHeight(const QFont& font) { return std::ceil(QFontMetricsF(font).height()); }

void drawLine(QPainter& painter, const std::pair<QRectF, QString>& line, const QFont& font,
              const QColor& color) {
  painter.setFont(font);
  painter.setPen(color);
  painter.drawText(line.first, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line.second);
}

bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

// A decision that reaches the approval server only while the request shown is still the one it
// holds for the session: a request answered, withdrawn or replaced by a newer one is left alone.
std::function<void()> decision(IslandActions* actions, const IslandItem& item,
                               const std::string& requestID, ApprovalDecision answer) {
  if (!actions) return {};
  return [actions, item, requestID, answer] {
    const ApprovalCenter::Pending* pending = actions->pendingApproval(item);
    if (!pending || pending->request.id != requestID) return;
    actions->answer(item, answer);
  };
}

}  // namespace

std::string dotted(std::string_view left, std::string_view right) {
  std::string text(left);
  text += " \u00B7 ";
  text += right;
  return text;
}

QFont ExpandedDetail::Standard::headlineFont() { return systemFont(14, QFont::DemiBold); }
QFont ExpandedDetail::Standard::titleFont() { return systemFont(12, QFont::Medium); }
QFont ExpandedDetail::Standard::metaFont() { return systemFont(11, QFont::Normal); }
QFont ExpandedDetail::Standard::summaryFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(12);
  font.setWeight(QFont::Normal);
  return font;
}

ExpandedDetail::Standard::Layout ExpandedDetail::Standard::layout(const QRectF& frame) const {
  Layout result;
  const double x = frame.x() + sidePadding;
  const double width = std::max(0.0, frame.width() - 2 * sidePadding);
  double y = frame.y() + topPadding;

  const double headlineLine = lineHeight(headlineFont());
  for (const QString& line :
       wrapLines(QString::fromStdString(headline), headlineFont(), width, 1000)) {
    result.headline.push_back({QRectF(x, y, width, headlineLine), line});
    y += headlineLine;
  }
  y += spacing;
  if (title) {
    const double h = lineHeight(titleFont());
    result.title = {QRectF(x, y, width, h),
                    fitLine(QString::fromStdString(*title), QFontMetricsF(titleFont()), width)};
    y += h + spacing;
  }
  const double metaLine = lineHeight(metaFont());
  result.meta = {QRectF(x, y, width, metaLine),
                 fitLine(QString::fromStdString(meta), QFontMetricsF(metaFont()), width)};
  y += metaLine + spacing;
  const double summaryLine = lineHeight(summaryFont());
  for (const QString& line :
       wrapLines(QString::fromStdString(summary), summaryFont(), width, summaryLines)) {
    result.summary.push_back({QRectF(x, y, width, summaryLine), line});
    y += summaryLine;
  }
  y += spacing;

  double rowHeight = 0;
  for (const IslandButton& button : buttons)
    rowHeight = std::max(rowHeight, button.size().height());
  result.buttonRow = QRectF(x, y, width, rowHeight);
  result.buttons = IslandButton::trailingRow(buttons, result.buttonRow);
  return result;
}

void ExpandedDetail::Standard::paint(QPainter& painter, const QRectF& frame) const {
  const Layout parts = layout(frame);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  for (const auto& line : parts.headline) drawLine(painter, line, headlineFont(), Qt::white);
  if (parts.title) drawLine(painter, *parts.title, titleFont(), white(0.9));
  drawLine(painter, parts.meta, metaFont(), white(0.6));
  for (const auto& line : parts.summary) drawLine(painter, line, summaryFont(), white(0.85));
  for (std::size_t i = 0; i < buttons.size(); ++i) buttons[i].paint(painter, parts.buttons[i]);
  painter.restore();
}

std::vector<DetailControl> ExpandedDetail::Standard::controls(const QRectF& frame) const {
  const Layout parts = layout(frame);
  std::vector<DetailControl> result;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const IslandButton& button = buttons[i];
    result.push_back({IslandButton::hitShape(parts.buttons[i]),
                      button.enabled ? button.action : std::function<void()>(), button.tooltip,
                      button.defaultAction, button.accessibleName(), button.enabled});
  }
  return result;
}

ExpandedDetail::Pane ExpandedDetail::choose(const IslandItem& item, IslandModel& model,
                                            IslandActions* actions) {
  if (model.questionDraft(item)) return Pane::question;
  if (model.changeSet(item)) return Pane::changes;
  if (actions && actions->usageWindow(item)) return Pane::usage;
  if (Labels::isClipboard(item)) return Pane::clipboard;
  if (Labels::isAlert(item)) return Pane::alert;
  return Pane::standard;
}

ExpandedDetail ExpandedDetail::make(const IslandItem& item, IslandModel& model,
                                    IslandActions* actions) {
  ExpandedDetail detail;
  detail.item = item;
  detail.pane = choose(item, model, actions);
  switch (detail.pane) {
    case Pane::question:
      detail.question = QuestionDetail::make(item, model.questionDraft(item), model, actions);
      return detail;
    case Pane::changes:
    case Pane::usage:
    case Pane::clipboard:
    case Pane::alert:
      if (actions) {
        detail.actions = actions;
        std::optional<DetailPane> rich =
            DetailPane::choose(item, model, *actions, model.lastRefresh());
        if (rich) detail.rich = std::make_shared<DetailPane>(std::move(*rich));
      }
      return detail;
    case Pane::standard:
      break;
  }

  const SessionRecord& record = item.record;
  Standard standard;
  standard.headline = Labels::headline(item);
  if (present(record.title)) standard.title = *record.title;
  standard.meta = record.detail ? dotted(record.projectName(), *record.detail)
                                : dotted(displayName(record.source), record.projectName());
  standard.summary = record.summary ? *record.summary : std::string(" ");

  const ApprovalCenter::Pending* pending =
      item.display == DisplayState::awaiting && actions ? actions->pendingApproval(item) : nullptr;
  if (pending) {
    const std::string& id = pending->request.id;
    standard.approvalRow = true;
    standard.buttons.push_back({tr("Terminal"), false, true, tr("Answer in the terminal instead"),
                                decision(actions, item, id, ApprovalDecision::ask)});
    standard.buttons.push_back(
        {tr("Deny"), false, true, {}, decision(actions, item, id, ApprovalDecision::deny)});
    if (pending->request.canAlwaysAllow()) {
      standard.buttons.push_back({tr("Always allow"), false, true,
                                  tr("Allow, and don't ask again for this kind of call"),
                                  decision(actions, item, id, ApprovalDecision::allowAlways)});
    }
    standard.buttons.push_back(
        {tr("Allow"), true, true, {}, decision(actions, item, id, ApprovalDecision::allow)});
  } else {
    if (item.display == DisplayState::failed || item.display == DisplayState::done) {
      standard.buttons.push_back(
          {tr("Dismiss"),
           false,
           true,
           {},
           actions ? std::function<void()>([actions, item] { actions->acknowledge(item); })
                   : std::function<void()>()});
    }
    if (record.webURL) {
      IslandButton browser{
          "", false, true, tr("Open in browser"),
          actions ? std::function<void()>([actions, item] { actions->openWebLink(item); })
                  : std::function<void()>()};
      browser.icon = IslandButton::Icon::browser;
      standard.buttons.push_back(std::move(browser));
    }
    if (const std::optional<std::string> title = IslandActions::actionTitle(item)) {
      IslandButton action{*title,
                          true,
                          true,
                          {},
                          actions ? std::function<void()>([actions, item] { actions->jump(item); })
                                  : std::function<void()>()};
      action.defaultAction = true;
      standard.buttons.push_back(std::move(action));
    }
  }
  detail.standard = std::move(standard);
  return detail;
}

void ExpandedDetail::paint(QPainter& painter, const QRectF& frame) const {
  switch (pane) {
    case Pane::question:
      if (question) question->paint(painter, frame);
      break;
    case Pane::standard:
      if (standard) standard->paint(painter, frame);
      break;
    case Pane::changes:
    case Pane::usage:
    case Pane::clipboard:
    case Pane::alert:
      if (rich) rich->paint(painter, frame);
      break;
  }
}

std::vector<DetailControl> ExpandedDetail::controls(const QRectF& frame) const {
  switch (pane) {
    case Pane::question:
      return question ? question->controls(frame) : std::vector<DetailControl>();
    case Pane::standard:
      return standard ? standard->controls(frame) : std::vector<DetailControl>();
    case Pane::changes:
    case Pane::usage:
    case Pane::clipboard:
    case Pane::alert:
      return rich ? rich->controls(frame, actions) : std::vector<DetailControl>();
  }
  return {};
}

std::optional<QRectF> ExpandedDetail::textField(const QRectF& frame) const {
  if (pane != Pane::question || !question) return std::nullopt;
  return question->layout(frame).field;
}

}  // namespace tobrisk
