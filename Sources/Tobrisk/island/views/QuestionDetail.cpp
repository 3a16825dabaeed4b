#include "island/views/QuestionDetail.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <algorithm>

#include "app/L10n.h"
#include "island/IslandActions.h"
#include "island/IslandModel.h"
#include "island/views/ExpandedDetail.h"
#include "island/views/IslandText.h"
#include "island/views/PixelText.h"
#include "island/views/TextLines.h"
#include "settings/views/Palette.h"

namespace tobrisk {

namespace {

// The heights the island sizes itself by before the pane is laid out (QuestionDraft's estimate).
constexpr double headerHeight = 14;
constexpr double questionLineHeight = 16;
constexpr double optionHeight = 23;
constexpr double descriptionLineHeight = 13.5;
constexpr double fieldRowHeight = 30;
constexpr double buttonRowHeight = 26;
constexpr double labelHeight = 15;

QFont systemFont(double size, QFont::Weight weight) {
  QFont font;
  font.setPixelSize(static_cast<int>(size));
  font.setWeight(weight);
  return font;
}

using IslandText::white;

QPainterPath rounded(const QRectF& rect, double radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

void drawLine(QPainter& painter, const std::pair<QRectF, QString>& line, const QFont& font,
              const QColor& color, Qt::Alignment align = Qt::AlignLeft) {
  painter.setFont(font);
  painter.setPen(color);
  painter.drawText(line.first, static_cast<int>(align | Qt::AlignVCenter | Qt::TextSingleLine),
                   line.second);
}

// The check box: a rounded square, filled green with a white tick when chosen.
void paintCheck(QPainter& painter, const QRectF& box, bool chosen) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  const QRectF square = box.adjusted(0.75, 0.75, -0.75, -0.75);
  if (chosen) {
    painter.fillPath(rounded(square, 2.5), Palette::switchOn());
    QPainterPath tick;
    tick.moveTo(square.left() + square.width() * 0.24, square.top() + square.height() * 0.52);
    tick.lineTo(square.left() + square.width() * 0.43, square.top() + square.height() * 0.71);
    tick.lineTo(square.left() + square.width() * 0.77, square.top() + square.height() * 0.30);
    painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(tick);
  } else {
    painter.setPen(QPen(white(0.5), 1.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(rounded(square, 2.5));
  }
  painter.restore();
}

}  // namespace

QFont QuestionDetail::headerFont() { return systemFont(11, QFont::Normal); }
QFont QuestionDetail::counterFont() { return systemFont(11, QFont::Medium); }
QFont QuestionDetail::questionFont() { return systemFont(13, QFont::DemiBold); }
QFont QuestionDetail::labelFont() { return systemFont(12, QFont::DemiBold); }
QFont QuestionDetail::descriptionFont() { return systemFont(11, QFont::Normal); }
QFont QuestionDetail::fieldFont() { return systemFont(12, QFont::Normal); }

QuestionDetail QuestionDetail::make(const IslandItem& item, std::shared_ptr<QuestionDraft> draft,
                                    IslandModel& model, IslandActions* actions) {
  QuestionDetail detail;
  detail.item = item;
  detail.draft = draft;
  detail.header = dotted(displayName(item.record.source), item.record.projectName());
  if (!actions) return detail;

  IslandModel* m = &model;
  IslandActions* a = actions;
  const std::weak_ptr<QuestionDraft> shown = draft;
  // The draft as the model holds it now, only while it is still the one on screen.
  auto current = [m, item, shown]() -> std::shared_ptr<QuestionDraft> {
    std::shared_ptr<QuestionDraft> now = m->questionDraft(item);
    if (!now || now != shown.lock()) return nullptr;
    return now;
  };
  auto submitting = [a, item](const std::optional<QuestionDraft::Answers>& answers) {
    if (answers) a->submit(item, *answers);
  };
  detail.tap = [current, submitting](int index) {
    if (auto now = current()) submitting(now->tap(index));
  };
  detail.confirm = [current, submitting] {
    if (auto now = current()) submitting(now->confirm());
  };
  detail.sendOther = [current, submitting] {
    if (auto now = current()) submitting(now->sendOther());
  };
  detail.toggleOther = [m, shown] {
    if (auto now = shown.lock()) m->toggleOther(*now);
  };
  detail.terminal = [current, a, item] {
    if (current()) a->answer(item, ApprovalDecision::ask);
  };
  return detail;
}

std::optional<std::string> QuestionDetail::counter() const {
  if (!draft || draft->questions().size() < 2) return std::nullopt;
  return std::to_string(draft->step() + 1) + "/" + std::to_string(draft->questions().size());
}

std::vector<IslandButton> QuestionDetail::buttons() const {
  std::vector<IslandButton> result;
  result.push_back({tr("Terminal"), false, true, tr("Answer in the terminal instead"), terminal});
  const bool open = draft && draft->otherOpen();
  result.push_back({open ? tr("Cancel") : tr("Other\u2026"), false, true, {}, toggleOther});
  const Question* question = draft ? draft->current() : nullptr;
  if (question && question->multiSelect) {
    const bool last = static_cast<std::size_t>(draft->step()) + 1 >= draft->questions().size();
    result.push_back({last ? tr("Done") : tr("Next"), true, !draft->chosen().empty(), {}, confirm});
  }
  return result;
}

IslandButton QuestionDetail::sendButton() const { return {tr("Send"), true, true, {}, sendOther}; }

QuestionDetail::Layout QuestionDetail::layout(const QRectF& frame) const {
  Layout result;
  const double x = frame.x() + sidePadding;
  const double width = std::max(0.0, frame.width() - 2 * sidePadding);
  double y = frame.y() + topPadding;
  const Question* question = draft ? draft->current() : nullptr;

  // Header: source and project, the step counter at the trailing edge.
  double counterWidth = 0;
  if (const auto text = counter()) {
    const QString label = QString::fromStdString(*text);
    counterWidth = std::ceil(QFontMetricsF(counterFont()).horizontalAdvance(label)) + 1;
    result.counter = {QRectF(x + width - counterWidth, y, counterWidth, headerHeight), label};
  }
  const double headerRoom = std::max(0.0, width - (counterWidth > 0 ? counterWidth + 8 : 0));
  result.header = {
      QRectF(x, y, headerRoom, headerHeight),
      fitLine(QString::fromStdString(header), QFontMetricsF(headerFont()), headerRoom)};
  y += headerHeight + spacing;

  if (question) {
    const QStringList lines =
        wrapLines(QString::fromStdString(question->question), questionFont(), width, questionLines);
    for (const QString& line : lines) {
      result.question.push_back({QRectF(x, y, width, questionLineHeight), line});
      y += questionLineHeight;
    }
    y += spacing;

    const bool multi = question->multiSelect;
    for (std::size_t i = 0; i < question->options.size(); ++i) {
      const QuestionOption& option = question->options[i];
      Option row;
      row.chosen = draft->chosen().contains(static_cast<int>(i));
      const double textX = x + optionPaddingX + (multi ? checkSize + 8 : 0);
      const double textWidth = std::max(0.0, x + width - optionPaddingX - textX);
      QStringList description;
      if (!option.description.empty()) {
        description = wrapLines(QString::fromStdString(option.description), descriptionFont(),
                                textWidth, descriptionLines);
      }
      const double height =
          optionHeight +
          (description.isEmpty() ? 0 : descriptionLineHeight * description.size() + 1);
      row.row = QRectF(x, y, width, height);
      if (multi)
        row.check = QRectF(x + optionPaddingX, y + optionPaddingY + 1, checkSize, checkSize);
      row.label = {
          QRectF(textX, y + optionPaddingY, textWidth, labelHeight),
          fitLine(QString::fromStdString(option.label), QFontMetricsF(labelFont()), textWidth)};
      double dy = y + optionPaddingY + labelHeight + 1;
      for (const QString& line : description) {
        row.description.push_back({QRectF(textX, dy, textWidth, descriptionLineHeight), line});
        dy += descriptionLineHeight;
      }
      result.options.push_back(std::move(row));
      y += height + (i + 1 < question->options.size() ? optionSpacing : 0);
    }
    y += spacing;
  }

  if (draft && draft->otherOpen()) {
    const QSizeF send = sendButton().size();
    const double fieldHeight = std::ceil(QFontMetricsF(fieldFont()).height()) + 2 * fieldPaddingY;
    const double middle = y + fieldRowHeight / 2;
    result.send =
        QRectF(x + width - send.width(), middle - send.height() / 2, send.width(), send.height());
    result.field =
        QRectF(x, middle - fieldHeight / 2, std::max(0.0, width - send.width() - 8), fieldHeight);
    y += fieldRowHeight + spacing;
  }

  // Terminal on the leading edge; the others against the trailing edge.
  const std::vector<IslandButton> row = buttons();
  const QRectF rowRect(x, y, width, buttonRowHeight);
  result.buttons = IslandButton::trailingRow(row, rowRect);
  if (!row.empty()) {
    const QSizeF size = row.front().size();
    result.buttons.front() =
        QRectF(x, rowRect.center().y() - size.height() / 2, size.width(), size.height());
  }
  y += buttonRowHeight + bottomPadding;
  result.height = y - frame.y();
  return result;
}

void QuestionDetail::paint(QPainter& painter, const QRectF& frame) const {
  const Layout parts = layout(frame);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  drawLine(painter, parts.header, headerFont(), white(0.6));
  if (parts.counter) drawLine(painter, *parts.counter, counterFont(), white(0.6), Qt::AlignRight);
  for (const auto& line : parts.question) drawLine(painter, line, questionFont(), Qt::white);
  for (const Option& option : parts.options) {
    painter.fillPath(rounded(option.row, optionRadius), white(option.chosen ? 0.22 : 0.1));
    if (option.check) paintCheck(painter, *option.check, option.chosen);
    drawLine(painter, option.label, labelFont(), Qt::white);
    for (const auto& line : option.description) {
      drawLine(painter, line, descriptionFont(), white(0.6));
    }
  }
  if (parts.field) painter.fillPath(rounded(*parts.field, fieldRadius), white(0.15));
  if (parts.send) sendButton().paint(painter, *parts.send);
  const std::vector<IslandButton> row = buttons();
  for (std::size_t i = 0; i < row.size() && i < parts.buttons.size(); ++i) {
    row[i].paint(painter, parts.buttons[i]);
  }
  painter.restore();
}

std::vector<DetailControl> QuestionDetail::controls(const QRectF& frame) const {
  const Layout parts = layout(frame);
  std::vector<DetailControl> result;
  const Question* question = draft ? draft->current() : nullptr;
  for (std::size_t i = 0; i < parts.options.size(); ++i) {
    const int index = static_cast<int>(i);
    const Option& option = parts.options[i];
    // Named in full: the drawn label may be cut short.
    const std::string name = question && i < question->options.size()
                                 ? question->options[i].label
                                 : option.label.second.toStdString();
    result.push_back(
        {rounded(option.row, optionRadius),
         tap ? std::function<void()>([tap = tap, index] { tap(index); }) : std::function<void()>(),
         std::nullopt, false, name, true,
         option.check ? std::optional<bool>(option.chosen) : std::nullopt});
  }
  if (parts.send) {
    const IslandButton send = sendButton();
    result.push_back({IslandButton::hitShape(*parts.send), send.action, std::nullopt, false,
                      send.accessibleName(), send.enabled});
  }
  const std::vector<IslandButton> row = buttons();
  for (std::size_t i = 0; i < row.size() && i < parts.buttons.size(); ++i) {
    result.push_back({IslandButton::hitShape(parts.buttons[i]),
                      row[i].enabled ? row[i].action : std::function<void()>(), row[i].tooltip,
                      false, row[i].accessibleName(), row[i].enabled});
  }
  return result;
}

}  // namespace tobrisk
