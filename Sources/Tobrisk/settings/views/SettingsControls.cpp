#include "settings/views/SettingsControls.h"

#include <QAccessible>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPathStroker>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "app/L10n.h"
#include "island/views/AgentIcon.h"
#include "island/views/SVGPath.h"
#include "settings/views/Palette.h"

namespace tobrisk {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

QPainterPath stroked(const char* svg, double width = 2) {
  QPainterPathStroker stroker;
  stroker.setWidth(width);
  stroker.setCapStyle(Qt::RoundCap);
  stroker.setJoinStyle(Qt::RoundJoin);
  return stroker.createStroke(SVGPath::parse(svg));
}

QPainterPath filled(const char* svg, Qt::FillRule rule = Qt::WindingFill) {
  QPainterPath path = SVGPath::parse(svg);
  path.setFillRule(rule);
  return path;
}

QPainterPath gear() {
  QPainterPath teeth;
  for (int i = 0; i < 8; ++i) {
    QPainterPath tooth;
    tooth.addRoundedRect(QRectF(10.4, 1.6, 3.2, 5), 0.8, 0.8);
    QTransform turn;
    turn.translate(12, 12).rotate(i * 45).translate(-12, -12);
    teeth = teeth.united(turn.map(tooth));
  }
  QPainterPath ring;
  ring.addEllipse(QPointF(12, 12), 7.6, 7.6);
  QPainterPath hole;
  hole.addEllipse(QPointF(12, 12), 3.2, 3.2);
  return teeth.united(ring).subtracted(hole);
}

// Pure outlines become fills of their stroke so every symbol is drawn the same way.
Symbols::Symbol fill(QPainterPath path) { return {std::move(path), false}; }

}  // namespace

namespace SettingsStyle {

QFont font(double size, QFont::Weight weight) {
  QFont f;
  f.setPixelSize(std::max(1, static_cast<int>(size + 0.5)));
  f.setWeight(weight);
  return f;
}

QFont mono(double size) {
  QFont f(QStringLiteral("monospace"));
  f.setStyleHint(QFont::Monospace);
  f.setPixelSize(std::max(1, static_cast<int>(size + 0.5)));
  return f;
}

QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, opacity); }

QString sheet() {
  return QStringLiteral(
      "QComboBox { color: rgba(255,255,255,0.92); background: rgba(255,255,255,0.08);"
      " border: 1px solid rgba(255,255,255,0.1); border-radius: 6px; padding: 3px 8px;"
      " font-size: 12px; }"
      "QComboBox:disabled { color: rgba(255,255,255,0.35); background: rgba(255,255,255,0.04); }"
      "QComboBox:focus { border: 1px solid rgba(255,255,255,0.35); }"
      "QComboBox::drop-down { border: none; width: 18px; }"
      "QComboBox::down-arrow { image: none; }"
      "QComboBox QAbstractItemView { color: white; background: #1c1c1f;"
      " selection-background-color: rgba(255,255,255,0.16); border: 1px solid #333; }"
      "QLineEdit { color: white; background: rgba(255,255,255,0.07); border: none;"
      " border-radius: 8px; padding: 6px 10px; font-size: 13px; }"
      "QLineEdit:focus { background: rgba(255,255,255,0.10); }"
      "QSlider::groove:horizontal { height: 4px; background: rgba(255,255,255,0.16);"
      " border-radius: 2px; }"
      "QSlider::sub-page:horizontal { background: rgba(255,255,255,0.6); border-radius: 2px; }"
      "QSlider::handle:horizontal { background: white; width: 14px; margin: -5px 0;"
      " border-radius: 7px; }"
      "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
      "QScrollBar:vertical { width: 0px; }"
      "QScrollBar:horizontal { height: 0px; }");
}

}  // namespace SettingsStyle

namespace Symbols {

Symbol named(std::string_view name) {
  if (name == "hammer") return fill(AgentIcon::symbol(Source::build));
  if (name == "server.rack") return fill(AgentIcon::symbol(Source::service));
  if (name == "arrow.triangle.branch") return fill(AgentIcon::symbol(Source::git));
  if (name == "rectangle.topthird.inset.filled") return fill(AgentIcon::symbol(Source::update));
  if (name == "point.3.connected.trianglepath.dotted") {
    QPainterPath path = stroked("M5 18L12 5L19 18Z", 1.6);
    for (QPointF p : {QPointF(5, 18), QPointF(12, 5), QPointF(19, 18)}) {
      QPainterPath dot;
      dot.addEllipse(p, 3, 3);
      path = path.united(dot);
    }
    return fill(path);
  }
  if (name == "bell.badge")
    return fill(
        filled("M12 3C8.7 3 6.5 5.6 6.5 8.8V13L4.5 16.5H19.5L17.5 13V8.8C17.5 5.6 15.3 3 12 3Z"
               "M9.5 18A2.5 2.5 0 0 0 14.5 18Z"
               "M19 2.5a2.5 2.5 0 1 0 0.01 0Z"));
  if (name == "arrow.uturn.backward.circle")
    return fill(
        stroked("M12 3a9 9 0 1 1 0 18a9 9 0 1 1 0-18"
                "M15.5 15.5V11.5A2.5 2.5 0 0 0 13 9H8.5M10.5 6.5L8 9L10.5 11.5",
                1.7));
  if (name == "gearshape") return fill(gear());
  if (name == "play.fill") return fill(filled("M7 4.5L19 12L7 19.5Z"));
  if (name == "pause.fill") return fill(filled("M6.5 4.5H10V19.5H6.5ZM14 4.5H17.5V19.5H14Z"));
  if (name == "power") return fill(stroked("M12 3V11M7.2 6.2A7.5 7.5 0 1 0 16.8 6.2", 2.2));
  if (name == "arrow.triangle.pull")
    return fill(
        stroked("M6 8V20M18 16V9C18 7 17 6 15 6H10M12.5 3.5L10 6L12.5 8.5"
                "M6 2.5a2.5 2.5 0 1 0 0.01 0M18 16a2.5 2.5 0 1 0 0.01 0",
                1.7));
  if (name == "folder")
    return fill(
        filled("M3 6.5A1.5 1.5 0 0 1 4.5 5H9.5L11.5 7H19.5A1.5 1.5 0 0 1 21 8.5V17.5"
               "A1.5 1.5 0 0 1 19.5 19H4.5A1.5 1.5 0 0 1 3 17.5Z"));
  if (name == "terminal")
    return fill(
        stroked("M5 4H19A2 2 0 0 1 21 6V18A2 2 0 0 1 19 20H5A2 2 0 0 1 3 18V6"
                "A2 2 0 0 1 5 4ZM7 9L10 12L7 15M12 15H16",
                1.6));
  return {};
}

void paint(QPainter& painter, std::string_view name, const QRectF& box, double size,
           const QColor& color) {
  const Symbol symbol = named(name);
  if (symbol.path.isEmpty()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  const double scale = size / 24;
  QTransform place;
  place.translate(box.center().x() - 12 * scale, box.center().y() - 12 * scale);
  place.scale(scale, scale);
  painter.fillPath(place.map(symbol.path), color);
  painter.restore();
}

}  // namespace Symbols

void paintAppLogo(QPainter& painter, const QRectF& box) {
  // No logo file is carried, so the mark is the notch symbol, as large as the box allows.
  Symbols::paint(painter, "rectangle.topthird.inset.filled", box,
                 std::min(box.width(), box.height()), Qt::white);
}

namespace PillSwitchStyle {

void paint(QPainter& painter, const QRectF& frame, double position, bool enabled) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setOpacity(painter.opacity() * (enabled ? 1.0 : 0.4));
  const double radius = frame.height() / 2;
  const QColor off = SettingsStyle::white(0.16);
  const QColor on = Palette::switchOn();
  QColor track;
  track.setRgbF(off.redF() + (on.redF() - off.redF()) * position,
                off.greenF() + (on.greenF() - off.greenF()) * position,
                off.blueF() + (on.blueF() - off.blueF()) * position,
                off.alphaF() + (on.alphaF() - off.alphaF()) * position);
  painter.setPen(Qt::NoPen);
  painter.setBrush(track);
  painter.drawRoundedRect(frame, radius, radius);
  if (position < 1) {
    QPen border(SettingsStyle::white(0.1 * (1 - position)), 1);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
  }
  const double knob = frame.height() - 6;
  const double x = frame.left() + 3 + (frame.width() - 6 - knob) * position;
  painter.setPen(Qt::NoPen);
  painter.setBrush(SettingsStyle::white(0.85 + 0.15 * position));
  painter.drawEllipse(QRectF(x, frame.top() + 3, knob, knob));
  painter.restore();
}

}  // namespace PillSwitchStyle

PillSwitch::PillSwitch(const QString& name, bool on, std::function<void(bool)> onToggle, int width,
                       int height, QWidget* parent)
    : QAbstractButton(parent),
      size_(width, height),
      position_(on ? 1 : 0),
      onToggle_(std::move(onToggle)) {
  setCheckable(true);
  setChecked(on);
  setFixedSize(size_);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(name);
  setObjectName(QStringLiteral("switch:") + name);
  setAccessibleDescription(stateText());
  // A spring of response 0.28 s and damping 0.8 settles in about this long.
  motion_.setDuration(280);
  motion_.setEasingCurve(QEasingCurve::OutCubic);
  QObject::connect(&motion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    position_ = v.toDouble();
    update();
  });
}

QString PillSwitch::stateText() const {
  return q(isChecked() ? tobrisk::tr("On") : tobrisk::tr("Off"));
}

void PillSwitch::nextCheckState() {
  const bool next = !isChecked();
  setChecked(next);
  setAccessibleDescription(stateText());
  motion_.stop();
  motion_.setStartValue(position_);
  motion_.setEndValue(next ? 1.0 : 0.0);
  motion_.start();
  if (onToggle_) onToggle_(next);
}

void PillSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PillSwitchStyle::paint(painter, QRectF(0, 0, width(), height()), position_, isEnabled());
  if (hasFocus()) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(SettingsStyle::white(0.45), 1));
    const double r = height() / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
  }
}

SmallButton::SmallButton(const QString& title, bool prominent, std::function<void()> action,
                         std::optional<QColor> tint, QWidget* parent)
    : QPushButton(title, parent), prominent_(prominent), tint_(tint) {
  setFont(SettingsStyle::font(12, QFont::Medium));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(title);
  setObjectName(QStringLiteral("button:") + title);
  setFlat(true);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  if (action) QObject::connect(this, &QPushButton::clicked, this, [action] { action(); });
}

QSize SmallButton::sizeHint() const {
  const QFontMetricsF metrics(font());
  return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()) + 22)),
          static_cast<int>(std::ceil(metrics.height() + 10))};
}

void SmallButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  if (!isEnabled()) painter.setOpacity(0.4);
  QColor fill, ink;
  if (tint_) {
    fill = *tint_;
    ink = Qt::white;
  } else if (prominent_) {
    fill = Qt::white;
    ink = Qt::black;
  } else {
    fill = SettingsStyle::white(isDown() ? 0.2 : underMouse() ? 0.16 : 0.12);
    ink = SettingsStyle::white(0.9);
  }
  if (prominent_ && isDown()) fill = fill.darker(115);
  const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double radius = face.height() / 2;
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(face, radius, radius);
  if (hasFocus()) {
    painter.setPen(QPen(prominent_ ? SettingsStyle::white(0.5) : SettingsStyle::white(0.45), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(face.adjusted(-0.0, -0.0, 0, 0), radius, radius);
  }
  painter.setPen(ink);
  painter.setFont(font());
  painter.drawText(face, Qt::AlignCenter | Qt::TextSingleLine, text());
}

SidebarRow::SidebarRow(const QString& title, std::string symbol, bool selected,
                       std::function<void()> select, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), selected_(selected) {
  setText(title);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(title);
  setObjectName(QStringLiteral("section:") + title);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(32);
  if (select) QObject::connect(this, &QAbstractButton::clicked, this, [select] { select(); });
}

void SidebarRow::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  update();
}

void SidebarRow::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}
void SidebarRow::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void SidebarRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const QRectF frame(rect());
  if (hovered_ && !selected_) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::hovered());
    painter.drawRoundedRect(frame, pillRadius, pillRadius);
  }
  if (hasFocus() && !selected_) {
    painter.setPen(QPen(SettingsStyle::white(0.3), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), pillRadius, pillRadius);
  }
  const double symbolOpacity = selected_ ? 0.95 : hovered_ ? 0.85 : 0.6;
  const double titleOpacity = selected_ ? 0.95 : hovered_ ? 0.92 : 0.78;
  Symbols::paint(painter, symbol_, QRectF(10, 0, 18, frame.height()), 15,
                 SettingsStyle::white(symbolOpacity));
  painter.setFont(SettingsStyle::font(13, selected_ ? QFont::Medium : QFont::Normal));
  painter.setPen(SettingsStyle::white(titleOpacity));
  painter.drawText(QRectF(38, 0, frame.width() - 48, frame.height()),
                   Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
}

SidebarButton::SidebarButton(const QString& title, std::string symbol, std::function<void()> action,
                             QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)) {
  setText(title);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(title);
  setObjectName(QStringLiteral("sidebar:") + QString::fromStdString(symbol_));
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(28);
  if (action) QObject::connect(this, &QAbstractButton::clicked, this, [action] { action(); });
}

void SidebarButton::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}
void SidebarButton::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void SidebarButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const QRectF frame(rect());
  if (hovered_ || hasFocus()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::hovered());
    painter.drawRoundedRect(frame, 8, 8);
  }
  const QColor ink = SettingsStyle::white(hovered_ ? 0.85 : 0.55);
  Symbols::paint(painter, symbol_, QRectF(10, 0, 18, frame.height()), 13, ink);
  painter.setFont(SettingsStyle::font(13));
  painter.setPen(ink);
  painter.drawText(QRectF(38, 0, frame.width() - 48, frame.height()),
                   Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
}

Card::Card(QWidget* parent) : QFrame(parent), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
}

void Card::add(QWidget* row) { layout_->addWidget(row); }

void Card::addDivider() {
  auto* line = new QWidget(this);
  line->setFixedHeight(1);
  line->setAttribute(Qt::WA_StyledBackground, false);
  auto* layout = new QHBoxLayout(line);
  layout->setContentsMargins(14, 0, 0, 0);
  auto* hair = new QFrame(line);
  hair->setFixedHeight(1);
  QPalette palette = hair->palette();
  palette.setColor(QPalette::Window, Palette::hairline());
  hair->setAutoFillBackground(true);
  hair->setPalette(palette);
  layout->addWidget(hair);
  layout_->addWidget(line);
}

void Card::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(Palette::hairline(), 1));
  painter.setBrush(Palette::card());
  painter.drawRoundedRect(frame, 12, 12);
}

QLabel* makeLabel(const QString& text, const QFont& font, double opacity, bool wrap,
                  QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  label->setWordWrap(wrap);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, SettingsStyle::white(opacity));
  label->setPalette(palette);
  label->setStyleSheet(QStringLiteral("color: rgba(255,255,255,%1);").arg(opacity));
  return label;
}

QWidget* makeSettingRow(const QString& title, const QString& detail, QWidget* control,
                        QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(14, 11, 14, 11);
  layout->setSpacing(16);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  texts->setContentsMargins(0, 0, 0, 0);
  texts->addWidget(makeLabel(title, SettingsStyle::font(13, QFont::Medium), 0.92, false, row));
  if (!detail.isEmpty())
    texts->addWidget(makeLabel(detail, SettingsStyle::font(11.5), 0.48, true, row));
  layout->addLayout(texts, 1);
  layout->addSpacing(8);
  if (control) {
    control->setParent(row);
    layout->addWidget(control, 0, Qt::AlignVCenter);
  }
  row->setAccessibleName(title);
  if (control && control->accessibleName().isEmpty()) control->setAccessibleName(title);
  if (control && !detail.isEmpty() && control->accessibleDescription().isEmpty())
    control->setAccessibleDescription(detail);
  return row;
}

QLabel* makeFootnote(const QString& text, QWidget* parent) {
  QLabel* label = makeLabel(text, SettingsStyle::font(11.5), 0.4, true, parent);
  label->setContentsMargins(4, 0, 4, 0);
  return label;
}

Picker::Picker(const QString& name, std::vector<Entry> entries, const QString& current, int width,
               std::function<void(const QString&)> onPick, QWidget* parent)
    : QComboBox(parent), entries_(std::move(entries)) {
  setFixedWidth(width);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(name);
  setObjectName(QStringLiteral("picker:") + name);
  for (const Entry& entry : entries_) addItem(entry.text, entry.value);
  int index = -1;
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].value == current) index = static_cast<int>(i);
  setCurrentIndex(index);
  QObject::connect(this, &QComboBox::activated, this, [this, onPick](int chosen) {
    if (chosen >= 0 && chosen < static_cast<int>(entries_.size()) && onPick)
      onPick(entries_[static_cast<std::size_t>(chosen)].value);
  });
}

void Picker::wheelEvent(QWheelEvent* event) { event->ignore(); }

void Picker::paintEvent(QPaintEvent* event) {
  QComboBox::paintEvent(event);
  // The style sheet leaves the arrow out; a small chevron says it opens.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setOpacity(isEnabled() ? 0.7 : 0.3);
  painter.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  const QPointF c(width() - 11, height() / 2.0);
  painter.drawPolyline(
      QPolygonF({c + QPointF(-3.5, -1.8), c + QPointF(0, 1.8), c + QPointF(3.5, -1.8)}));
}

std::vector<Picker::Entry> soundEntries(const std::vector<std::string>& available,
                                        const std::string& current) {
  std::vector<Picker::Entry> entries{{q(tr("None")), QString()}};
  for (const std::string& name : available) entries.push_back({q(name), q(name)});
  if (!current.empty() && std::find(available.begin(), available.end(), current) == available.end())
    entries.push_back({q(current), q(current)});
  return entries;
}

}  // namespace tobrisk
