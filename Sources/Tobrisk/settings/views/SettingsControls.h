#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPainterPath>
#include <QPushButton>
#include <QVariantAnimation>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QVBoxLayout;

namespace tobrisk {

// The settings window's kit of controls. They draw themselves on the dark window, keep no state
// beyond hover and focus, and report through the callbacks they are given. Every control that
// takes focus has an accessible name and an object name that stays the same when its section is
// built again, so the window can give focus back after a rebuild. Main thread only.
namespace SettingsStyle {
// The system font at a size in device-independent pixels.
QFont font(double size, QFont::Weight weight = QFont::Normal);
QFont mono(double size);
QColor white(double opacity);
// The style sheet of the standard controls (pickers, text fields, sliders, scroll bars).
QString sheet();
}  // namespace SettingsStyle

// Stand-ins for the system symbols the settings and the guide name, in a 24-unit box. Each comes
// with whether it is stroked (outlines) or filled.
namespace Symbols {
struct Symbol {
  QPainterPath path;
  bool stroked = true;
};
// An empty path for a name it does not know.
Symbol named(std::string_view name);
// Draws the symbol centred in `box`, `size` units high, in `color`.
void paint(QPainter& painter, std::string_view name, const QRectF& box, double size,
           const QColor& color);
}  // namespace Symbols

// The app's mark for the sidebar header: the logo file when the app carries one, else the notch
// symbol in white.
void paintAppLogo(QPainter& painter, const QRectF& box);

// The pill-shaped switch's face: the capsule, its border when off and the knob. `position` runs
// from 0 (off) to 1 (on) so the knob can travel.
namespace PillSwitchStyle {
void paint(QPainter& painter, const QRectF& frame, double position, bool enabled);
}  // namespace PillSwitchStyle

// A toggle drawn as a pill, 32 × 19 unless told otherwise. Space and a click flip it; a disabled
// one is drawn at 0.4 and ignores both. `onToggle` gets the new value; the owner decides what is
// stored (the control shows the value it is given, not what it guesses).
class PillSwitch final : public QAbstractButton {
 public:
  PillSwitch(const QString& name, bool on, std::function<void(bool)> onToggle, int width = 32,
             int height = 19, QWidget* parent = nullptr);
  QSize sizeHint() const override { return size_; }
  // "On" or "Off", translated: what a screen reader reads as the value.
  QString stateText() const;
  // While the knob travels.
  bool animating() const { return motion_.state() == QAbstractAnimation::Running; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void nextCheckState() override;

 private:
  QSize size_;
  double position_;
  QVariantAnimation motion_;
  std::function<void(bool)> onToggle_;
};

// A capsule button with a short title: black on white when prominent, white on a faint capsule
// otherwise, white on the tint when one is given.
class SmallButton final : public QPushButton {
 public:
  SmallButton(const QString& title, bool prominent, std::function<void()> action,
              std::optional<QColor> tint = std::nullopt, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  bool prominent() const { return prominent_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool prominent_;
  std::optional<QColor> tint_;
};

// One section in the sidebar: its symbol and title. The selection pill behind the selected row is
// drawn by the sidebar, so that it can slide from row to row.
class SidebarRow final : public QAbstractButton {
 public:
  static constexpr double pillRadius = 8;

  SidebarRow(const QString& title, std::string symbol, bool selected, std::function<void()> select,
             QWidget* parent = nullptr);
  QSize sizeHint() const override { return {196, 32}; }
  bool selected() const { return selected_; }
  void setSelected(bool selected);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  std::string symbol_;
  bool selected_;
  bool hovered_ = false;
};

// The sidebar's foot buttons (pause, quit): symbol and title, dim until hovered.
class SidebarButton final : public QAbstractButton {
 public:
  SidebarButton(const QString& title, std::string symbol, std::function<void()> action,
                QWidget* parent = nullptr);
  QSize sizeHint() const override { return {196, 28}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  std::string symbol_;
  bool hovered_ = false;
};

// A rounded card that stacks its rows; rows after the first are usually parted by a divider.
class Card final : public QFrame {
 public:
  explicit Card(QWidget* parent = nullptr);
  void add(QWidget* row);
  // A hairline indented 14 on the leading side.
  void addDivider();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVBoxLayout* layout_;
};

// A plain-text label in the kit's look; `wrap` lets it take as many lines as it needs.
QLabel* makeLabel(const QString& text, const QFont& font, double opacity, bool wrap,
                  QWidget* parent = nullptr);
// A setting's row: title and detail on the leading side, the control on the trailing side.
QWidget* makeSettingRow(const QString& title, const QString& detail, QWidget* control,
                        QWidget* parent = nullptr);
// A small text under a card.
QLabel* makeFootnote(const QString& text, QWidget* parent = nullptr);

// A picker in the kit's look: entries show a text and carry a value; `onPick` gets the value the
// user chose (not the initial one). A current value that no entry carries selects nothing.
class Picker final : public QComboBox {
 public:
  struct Entry {
    QString text;
    QString value;
  };
  Picker(const QString& name, std::vector<Entry> entries, const QString& current, int width,
         std::function<void(const QString&)> onPick, QWidget* parent = nullptr);
  const std::vector<Entry>& entries() const { return entries_; }

 protected:
  // Wheel turns over a picker scroll the page instead of changing the setting.
  void wheelEvent(QWheelEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<Entry> entries_;
};

// The entries of a sound picker: "None" for no sound, every available name, and the current
// name at the end when it is not installed any more, so it still shows.
std::vector<Picker::Entry> soundEntries(const std::vector<std::string>& available,
                                        const std::string& current);

}  // namespace tobrisk
