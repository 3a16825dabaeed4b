#include "island/views/IslandController.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QRegion>
#include <QScreen>
#include <QWindow>
#include <cmath>

#include "platform/PanelWindow.h"
#include "platform/Screens.h"

namespace tobrisk {

namespace {

QRect toQRect(const Rect& r) {
  return QRect(static_cast<int>(std::floor(r.x)), static_cast<int>(std::floor(r.y)),
               static_cast<int>(std::ceil(r.width)), static_cast<int>(std::ceil(r.height)));
}

}  // namespace

IslandPanel::IslandPanel()
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setMouseTracking(true);
  setFixedSize(static_cast<int>(IslandMetrics::panelWidth),
               static_cast<int>(IslandMetrics::panelHeight));
  setContent(std::make_unique<QWidget>());
  // A panel of the desktop: never focused by a click, on every workspace, in no task list.
  PanelWindow::prepare(*this);
  // Once its native window exists, so the input shape goes to it.
  setInputRegion({});
  qApp->installEventFilter(this);
}

void IslandPanel::show() {
  PanelWindow::beforeShow(*this);
  QWidget::show();
  PanelWindow::afterShow(*this);
  // Named once mapped: the first accessibility event connects to the session bus, a wait that
  // would otherwise come before the window.
  if (accessibleName().isEmpty()) setAccessibleName(QStringLiteral("Tobrisk"));
}

void IslandPanel::setFrame(const Rect& frame) {
  const QRect rect = toQRect(frame);
  if (geometry() != rect) setGeometry(rect);
  update();
}

Rect IslandPanel::frame() const {
  const QRect g = geometry();
  return Rect{static_cast<double>(g.x()), static_cast<double>(g.y()),
              static_cast<double>(g.width()), static_cast<double>(g.height())};
}

void IslandPanel::setInputRegion(const std::vector<Rect>& region) {
  region_ = region;
  QRegion mask;
  for (const Rect& r : region) mask += toQRect(r);
  // An empty mask would mean no mask at all (and window managers read an empty shape as none),
  // so nothing to take the pointer is a point outside.
  if (mask.isEmpty()) mask = QRegion(-2, -2, 1, 1);
  if (PanelWindow::setInputShape(*this, mask)) {
    // A mask left from before a compositing manager started would still cut the drawing.
    if (!this->mask().isEmpty()) clearMask();
    return;
  }
  setMask(mask);
}

void IslandPanel::setKey(bool key) {
  // Only while a text field wants the keyboard may the panel take it.
  PanelWindow::setKeyboard(*this, key);
  if (key) {
    activateWindow();
    if (content_) content_->setFocus();
  } else if (QWidget* focus = focusWidget()) {
    focus->clearFocus();
  }
}

std::optional<Point> IslandPanel::pointer() const {
  const QPoint p = QCursor::pos();
  return Point{static_cast<double>(p.x()), static_cast<double>(p.y())};
}

void IslandPanel::setContent(std::unique_ptr<QWidget> content) {
  delete content_;
  content_ = content.release();
  if (!content_) return;
  content_->setParent(this);
  content_->setGeometry(0, 0, width(), height());
  content_->setMouseTracking(true);
  content_->show();
}

bool IslandPanel::eventFilter(QObject* watched, QEvent* event) {
  // Pointer events anywhere in the panel, and Escape before a text field inside it sees it.
  const QEvent::Type type = event->type();
  // A window manager that frames the panel copies its input shape to the frame only when told of
  // a change, and a shape set before it took the window may never reach the frame: send it again
  // once the window is on screen.
  if (type == QEvent::Expose && watched == static_cast<QObject*>(windowHandle())) {
    if (windowHandle()->isExposed()) setInputRegion(region_);
    return false;
  }
  if (type != QEvent::MouseMove && type != QEvent::Enter && type != QEvent::Leave &&
      type != QEvent::KeyPress)
    return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || widget->window() != this) return false;
  if (type == QEvent::KeyPress) {
    if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && onEscape && onEscape())
      return true;
    return false;
  }
  if (onPointer) onPointer();
  return false;
}

IslandController::IslandController(IslandModel& model, MainLoop& loop, Preferences& prefs,
                                   const SessionMonitor& monitor,
                                   std::unique_ptr<DisplaySystem> display)
    : display_(display ? std::move(display) : std::make_unique<X11DisplaySystem>()),
      panel_(std::make_unique<IslandPanel>()) {
  IslandTracker::Environment env;
  env.chooseScreen = [&prefs]() -> std::optional<NotchScreen> {
    if (QScreen* screen = DisplayCatalog::target(prefs.displayTarget()))
      return notchScreen(*screen);
    return std::nullopt;
  };
  env.forceDropDown = [&prefs] { return prefs.notchMode() == NotchMode::dropDown; };
  env.activeSessions = [&monitor] { return monitor.hasActiveSessions(); };
  tracker_ = std::make_unique<IslandTracker>(model, loop, *panel_, *display_, std::move(env));
  panel_->onPointer = [this] { tracker_->pointerMoved(); };
  panel_->onEscape = [this] { return tracker_->escape(); };

  // A changed screen configuration places the panel afresh.
  auto place = [this] { tracker_->reposition(true); };
  auto follow = [this, place](QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, place);
    connect(screen, &QScreen::availableGeometryChanged, this, place);
  };
  for (QScreen* screen : QGuiApplication::screens()) follow(screen);
  connect(qApp, &QGuiApplication::screenAdded, this, [place, follow](QScreen* screen) {
    follow(screen);
    place();
  });
  connect(qApp, &QGuiApplication::screenRemoved, this, place);
  connect(qApp, &QGuiApplication::primaryScreenChanged, this, place);
}

IslandController::~IslandController() {
  // The tracker calls into the panel while it goes, so it goes first.
  tracker_.reset();
}

void IslandController::update() {
  ++updates_;
  tracker_->update();
}

void IslandController::reposition(bool force) {
  if (force) ++repositions_;
  tracker_->reposition(force);
}

}  // namespace tobrisk
