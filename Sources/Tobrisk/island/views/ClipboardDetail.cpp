#include "island/views/ClipboardDetail.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <algorithm>

#include "activity/ClipboardClassifier.h"
#include "app/L10n.h"
#include "island/views/IslandText.h"

namespace tobrisk {

namespace {
constexpr double sidePadding = 30, topPadding = 8, bottomPadding = 12, lineSpacing = 3;
enum ButtonAction { dismissButton, copyButton };

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
}  // namespace

std::optional<ClipboardDetail::Summary> ClipboardDetail::summary() const {
  if (!card) return std::nullopt;
  return std::visit(
      Overloaded{
          [](const ClipboardAction::Trace& trace) -> std::optional<Summary> {
            Summary s{trace.exception, {}, false};
            s.note = trace.omittedFrames < 1
                         ? tr("Home folder removed")
                         : tr("Top %lld frames kept, %lld left out, home folder removed",
                              static_cast<long long>(ClipboardClassifier::keptFrames),
                              static_cast<long long>(trace.omittedFrames));
            return s;
          },
          [](const ClipboardAction::JSON& json) -> std::optional<Summary> {
            Summary s;
            if (json.isArray) {
              s.main = json.count == 1 ? tr("1 item")
                                       : tr("%lld items", static_cast<long long>(json.count));
            } else {
              s.main = json.count == 1 ? tr("1 key")
                                       : tr("%lld keys", static_cast<long long>(json.count));
            }
            if (json.droppedBytes < 1) {
              s.note = tr("Indented with two spaces");
            } else {
              s.note = tr(
                  "Cut at 8 KB, %lld KB more not included",
                  static_cast<long long>(std::max<std::int64_t>(json.droppedBytes, 1024) / 1024));
              s.noteWarns = true;
            }
            return s;
          },
          [](const ClipboardAction::Color&) -> std::optional<Summary> { return std::nullopt; },
          [](const ClipboardAction::Secret&) -> std::optional<Summary> { return std::nullopt; }},
      card->action.value);
}

std::string ClipboardDetail::buttonTitle() const {
  if (!card) return tr("Copy");
  if (std::holds_alternative<ClipboardAction::Trace>(card->action.value))
    return tr("Copy tidied text");
  if (std::holds_alternative<ClipboardAction::JSON>(card->action.value))
    return tr("Copy formatted result");
  if (std::holds_alternative<ClipboardAction::Color>(card->action.value))
    return tr("Copy original value");
  return tr("Copy");
}

PaneButtons ClipboardDetail::buttons() const {
  return {{{tr("Dismiss"), false, dismissButton}, {buttonTitle(), true, copyButton}}};
}

QRectF ClipboardDetail::buttonRow(const QRectF& frame) const {
  const QRectF inner = frame.adjusted(sidePadding, topPadding, -sidePadding, -bottomPadding);
  return {inner.left(), inner.bottom() - PaneButtons::height, inner.width(), PaneButtons::height};
}

void ClipboardDetail::paint(QPainter& painter, const QRectF& frame) const {
  const QRectF inner = frame.adjusted(sidePadding, topPadding, -sidePadding, -bottomPadding);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  if (const std::optional<Summary> s = summary()) {
    const bool trace = std::holds_alternative<ClipboardAction::Trace>(card->action.value);
    const QFont main = IslandText::font(14, QFont::DemiBold, trace);
    const double h = IslandText::lineHeight(main);
    IslandText::line(painter, QRectF(inner.left(), inner.top(), inner.width(), h), s->main, main,
                     Qt::white);
    const QFont note = IslandText::font(11);
    IslandText::line(painter,
                     QRectF(inner.left(), inner.top() + h + lineSpacing, inner.width(),
                            IslandText::lineHeight(note)),
                     s->note, note,
                     s->noteWarns ? QColor::fromRgbF(1.0f, 0.82f, 0.2f) : IslandText::white(0.6));
  } else if (card) {
    if (const auto* color = std::get_if<ClipboardAction::Color>(&card->action.value)) {
      const QRectF swatch(inner.left(), inner.top(), 44, 32);
      QPainterPath shape;
      shape.addRoundedRect(swatch, 8, 8);
      painter.fillPath(
          shape,
          QColor::fromRgbF(static_cast<float>(color->red), static_cast<float>(color->green),
                           static_cast<float>(color->blue), static_cast<float>(color->alpha)));
      QPainterPath ring;
      ring.addRoundedRect(swatch.adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
      painter.setPen(QPen(IslandText::white(0.25), 1));
      painter.setBrush(Qt::NoBrush);
      painter.drawPath(ring);
      IslandText::line(painter,
                       QRectF(swatch.right() + 12, swatch.top(),
                              inner.right() - swatch.right() - 12, swatch.height()),
                       color->original, IslandText::font(14, QFont::DemiBold, true), Qt::white);
    }
  }
  buttons().paint(painter, buttonRow(frame));
  painter.restore();
}

std::optional<ClipboardDetail::Action> ClipboardDetail::click(const QPointF& point,
                                                              const QRectF& frame) const {
  const std::optional<int> button = buttons().hit(point, buttonRow(frame));
  if (!button) return std::nullopt;
  return *button == dismissButton ? Action::dismiss : Action::copy;
}

}  // namespace tobrisk
