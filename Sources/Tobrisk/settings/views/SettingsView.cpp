#include "settings/views/SettingsView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/L10n.h"
#include "app/Preferences.h"
#include "island/views/PixelText.h"
#include "monitors/GitMonitor.h"
#include "settings/views/Palette.h"
#include "settings/views/SettingsControls.h"

namespace tobrisk {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

constexpr std::string_view sectionPrefix = "--section=";

// The sidebar header: the logo and the product name in pixels.
class Brand final : public QWidget {
 public:
  explicit Brand(QWidget* parent) : QWidget(parent) {
    setFixedHeight(24);
    setAccessibleName(QStringLiteral("Tobrisk"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    paintAppLogo(painter, QRectF(0, 0, 24, 24));
    PixelText name{"Tobrisk", 2, Qt::white, SettingsStyle::font(14, QFont::DemiBold)};
    const QSizeF size = name.size();
    name.paint(painter, QRectF(34, (24 - size.height()) / 2, size.width(), size.height()));
  }
};

}  // namespace

// The previous section's picture over the pane while the new one fades in under it. It takes no
// pointer events and no focus, so clicks and keys reach the new content as soon as it is there.
class PaneFade final : public QWidget {
 public:
  PaneFade(const SettingsView& view, QWidget* parent) : QWidget(parent), view_(view) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("paneFade"));
    hide();
  }

  void start(QPixmap picture, const QRect& frame) {
    picture_ = std::move(picture);
    setGeometry(frame);
    raise();
    show();
  }
  void finish() {
    hide();
    picture_ = QPixmap();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const double opacity = view_.fadingOpacity();
    if (opacity <= 0 || picture_.isNull()) return;
    QPainter painter(this);
    painter.setOpacity(opacity);
    painter.drawPixmap(0, 0, picture_);
  }

 private:
  const SettingsView& view_;
  QPixmap picture_;
};

SettingsSection SettingsView::initialSection(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (!argument.starts_with(sectionPrefix)) continue;
    if (auto section = settingsSectionFromRawValue(argument.substr(sectionPrefix.size())))
      return *section;
  }
  return SettingsSection::sources;
}

SettingsView::SettingsView(SettingsModel& model, SettingsEnvironment environment, QWidget* parent)
    : QWidget(parent),
      model_(model),
      prefs_(model.prefs()),
      loop_(model.loop()),
      environment_(std::move(environment)),
      selection_(initialSection(environment_.arguments)),
      clock_(loop_, [this](const QRectF& area) { update(area.toAlignedRect()); }) {
  setAttribute(Qt::WA_TranslucentBackground);
  setMinimumSize(780, 560);
  setStyleSheet(SettingsStyle::sheet());
  // The view itself holds focus when no control does, so the window opens with none focused
  // and Tab starts at the first control.
  setFocusPolicy(Qt::ClickFocus);

  auto* root = new QHBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  auto* sidebar = new QWidget(this);
  sidebar->setFixedWidth(sidebarWidth);
  sidebar_ = new QVBoxLayout(sidebar);
  sidebar_->setContentsMargins(0, 0, 0, 0);
  root->addWidget(sidebar);

  auto* pane = new QWidget(this);
  pane_ = pane;
  auto* paneLayout = new QVBoxLayout(pane);
  paneLayout->setContentsMargins(0, 0, 0, 0);
  paneLayout->setSpacing(0);
  auto* header = new QWidget(pane);
  auto* headerLayout = new QVBoxLayout(header);
  // The window manager draws the title bar and its buttons above, so no room is kept for them.
  headerLayout->setContentsMargins(28, 18, 28, 18);
  headerLayout->setSpacing(3);
  title_ = makeLabel(QString(), QFont(), 1, false, header);
  pixelTitle(*title_);
  subtitle_ = makeLabel(QString(), SettingsStyle::font(12), 0.5, true, header);
  headerLayout->addWidget(title_);
  headerLayout->addWidget(subtitle_);
  paneLayout->addWidget(header);
  scroll_ = new QScrollArea(pane);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->viewport()->setAutoFillBackground(false);
  paneLayout->addWidget(scroll_, 1);
  root->addWidget(pane, 1);
  fade_ = new PaneFade(*this, this);

  modelObservation_ = model_.observe([this](SettingsModel::Field field) {
    if (field == SettingsModel::Field::newService) return;
    if (field == SettingsModel::Field::requestedSection) {
      takeRequestedSection();
      return;
    }
    scheduleRebuild();
  });
  prefsObservation_ = prefs_.observe([this](PreferenceKey) { scheduleRebuild(); });
  reposObservation_ = model_.git().observeRepos([this] { scheduleRebuild(); });
  rebuildNow();
}

SettingsView::~SettingsView() = default;

void SettingsView::select(SettingsSection section) {
  if (section == selection_) return;
  switchTo(section, !reduceMotion_);
}

void SettingsView::switchTo(SettingsSection section, bool animated) {
  const double now = loop_.now();
  const QRectF from = pillFrame();
  if (animated) {
    // What is on screen now fades out, a fade still under way included; the picture goes once
    // the spring has settled.
    fade_->start(paneSnapshot(), pane_->geometry());
    fadeDone_ = loop_.after(SectionMotion::spring.settlingDuration(), [this] { fade_->finish(); });
  } else {
    fadeDone_.cancel();
    fade_->finish();
  }
  const bool focusInPane = [&] {
    QWidget* focus = QApplication::focusWidget();
    return focus != nullptr && pane_->isAncestorOf(focus);
  }();
  selection_ = section;
  for (const auto& [rowSection, row] : rows_) row->setSelected(rowSection == section);
  // Built now rather than on the next turn, so the new content takes clicks from the start. The
  // sidebar is left as it is: the row that was clicked is still handling its click.
  ++builds_;
  buildPane();
  scroll_->widget()->adjustSize();
  scroll_->verticalScrollBar()->setValue(0);
  // A keyboard user whose control went with the old section stays on the section's row.
  if (focusInPane) {
    for (const auto& [rowSection, row] : rows_)
      if (rowSection == section) row->setFocus(Qt::OtherFocusReason);
  }
  motion_.change(from, rowFrame(section), now, animated);
  update();
}

void SettingsView::takeRequestedSection() {
  const std::optional<SettingsSection> requested = model_.requestedSection();
  if (!requested) return;
  model_.setRequestedSection(std::nullopt);
  // Taken at once: a requested section is shown without animation, and the one already shown
  // stays as it is.
  if (*requested != selection_) switchTo(*requested, false);
}

void SettingsView::appeared() {
  model_.refreshStatus();
  takeRequestedSection();
}

void SettingsView::refresh() { scheduleRebuild(); }

void SettingsView::scheduleRebuild() {
  if (pending_) return;
  pending_ = true;
  QTimer::singleShot(0, this, [this] {
    pending_ = false;
    // A control held or still moving is rebuilt once it is let go and has settled.
    bool busy = QApplication::mouseButtons() != Qt::NoButton;
    // The kit's classes carry no meta-object, so they are told apart by their C++ type.
    for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
      if (auto* control = dynamic_cast<PillSwitch*>(button); control && control->animating())
        busy = true;
    }
    if (busy) {
      pending_ = true;
      QTimer::singleShot(60, this, [this] {
        pending_ = false;
        scheduleRebuild();
      });
      return;
    }
    rebuildNow();
  });
}

void SettingsView::rebuildNow() {
  ++builds_;
  QString focused;
  if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
    focused = focus->objectName();
  const int scrolled = scroll_->verticalScrollBar()->value();

  buildSidebar();
  buildPane();

  if (!focused.isEmpty()) {
    if (QWidget* again = findChild<QWidget*>(focused)) again->setFocus(Qt::OtherFocusReason);
  }
  scroll_->widget()->adjustSize();
  scroll_->verticalScrollBar()->setValue(scrolled);
}

void SettingsView::buildSidebar() {
  rows_.clear();
  delete sidebarContent_;
  sidebarContent_ = new QWidget();
  auto* column = new QVBoxLayout(sidebarContent_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* brand = new Brand(sidebarContent_);
  auto* brandBox = new QHBoxLayout();
  brandBox->setContentsMargins(18, 18, 18, 16);
  brandBox->addWidget(brand);
  column->addLayout(brandBox);

  auto* list = new QVBoxLayout();
  list->setContentsMargins(10, 0, 10, 0);
  list->setSpacing(2);
  for (SettingsSection section : allSettingsSections) {
    auto* row = new SidebarRow(
        q(title(section)), std::string(sidebarSymbol(section)), section == selection_,
        [this, section] { select(section); }, sidebarContent_);
    rows_.emplace_back(section, row);
    list->addWidget(row);
  }
  column->addLayout(list);
  column->addStretch(1);

  auto* footer = new QVBoxLayout();
  footer->setContentsMargins(10, 0, 10, 16);
  footer->setSpacing(6);
  const bool paused = prefs_.paused();
  auto* pause = new SidebarButton(
      q(paused ? tobrisk::tr("Resume") : tobrisk::tr("Pause")), paused ? "play.fill" : "pause.fill",
      [this] { prefs_.setPaused(!prefs_.paused()); }, sidebarContent_);
  pause->setObjectName(QStringLiteral("sidebar:pause"));
  footer->addWidget(pause);
  footer->addWidget(new SidebarButton(
      q(tobrisk::tr("Quit Tobrisk")), "power",
      [this] {
        if (environment_.quit) environment_.quit();
      },
      sidebarContent_));
  const std::string version = environment_.version.empty() ? "dev" : environment_.version;
  QLabel* versionLabel = makeLabel(q(tobrisk::tr("Version %@", version)), SettingsStyle::font(11),
                                   0.32, false, sidebarContent_);
  versionLabel->setContentsMargins(10, 0, 10, 0);
  footer->addWidget(versionLabel);
  column->addLayout(footer);
  sidebar_->addWidget(sidebarContent_);
  // Shown and laid out now rather than on the next turn, so the keyboard can reach it at once and
  // the pill is drawn under its row.
  sidebarContent_->show();
  sidebar_->activate();
}

void SettingsView::buildPane() {
  title_->setText(q(title(selection_)));
  subtitle_->setText(q(subtitle(selection_)));
  auto* content = new QWidget();
  content->setMaximumWidth(paneMaxWidth + 56);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(28, 0, 28, 28);
  column->setSpacing(16);
  SettingsSections::build(selection_, model_, environment_, content, column);
  column->addStretch(1);
  // The content grows with the window up to its widest, then stays leading-aligned; the old
  // content goes with the scroll area's replacement.
  auto* holder = new QWidget();
  auto* holderLayout = new QHBoxLayout(holder);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  holderLayout->setSpacing(0);
  content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  holderLayout->addWidget(content, 1);
  holderLayout->addStretch(0);
  scroll_->setWidget(holder);
}

QRectF SettingsView::rowFrame(SettingsSection section) const {
  for (const auto& [rowSection, row] : rows_) {
    if (rowSection != section) continue;
    // Not laid out before the window is first shown: no place to slide from yet.
    if (!row->isVisible()) return {};
    return QRectF(QRect(row->mapTo(this, QPoint(0, 0)), row->size()));
  }
  return {};
}

QRectF SettingsView::pillFrame() const {
  const double now = loop_.now();
  if (motion_.moving(now)) return motion_.pill(now);
  return rowFrame(selection_);
}

double SettingsView::fadingOpacity() const { return motion_.outgoingOpacity(loop_.now()); }

QPixmap SettingsView::paneSnapshot() {
  const QRect frame = pane_->geometry();
  const qreal ratio = devicePixelRatioF();
  QPixmap picture(frame.size() * ratio);
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  // The view's own background comes along, so the picture covers the new content in proportion
  // to its opacity and the two mix as a cross-fade.
  render(&picture, QPoint(), QRegion(frame), QWidget::DrawWindowBackground | QWidget::DrawChildren);
  return picture;
}

void SettingsView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const QRectF frame(rect());
  QPainterPath shape;
  shape.addRoundedRect(frame, cornerRadius, cornerRadius);
  painter.fillPath(shape, Palette::window());
  painter.save();
  painter.setClipPath(shape);
  painter.fillRect(QRectF(0, 0, sidebarWidth, frame.height()), Palette::sidebar());
  painter.fillRect(QRectF(sidebarWidth - 1, 0, 1, frame.height()), Palette::hairline());
  // The selection pill lies under the rows, so it can slide from one row to another.
  const QRectF pill = pillFrame();
  if (!pill.isEmpty()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::selected());
    painter.drawRoundedRect(pill, SidebarRow::pillRadius, SidebarRow::pillRadius);
  }
  painter.restore();
  QPainterPath border;
  border.addRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5,
                        cornerRadius - 0.5);
  painter.setPen(QPen(Palette::edge(), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(border);

  const double now = loop_.now();
  if (motion_.moving(now)) {
    // The pill's whole way and the pane: a frame's old pill must go too.
    clock_.frame({FrameRequest::every(QRectF(rect()), 1.0 / 60, now)});
  }
}

}  // namespace tobrisk
