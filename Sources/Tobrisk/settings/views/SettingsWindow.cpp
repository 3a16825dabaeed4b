#include "settings/views/SettingsWindow.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdlib>
#include <sstream>

#include "foundation/AtomicFile.h"
#include "session/TobriskPaths.h"
#include "settings/views/SettingsView.h"

namespace tobrisk {

namespace fs = std::filesystem;

fs::path SettingsWindow::defaultFrameFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  fs::path base =
      config != nullptr && config[0] == '/' ? fs::path(config) : TobriskPaths::home() / ".config";
  return base / "tobrisk" / "TobriskSettings.frame";
}

SettingsWindow::SettingsWindow(SettingsModel& model, SettingsEnvironment environment,
                               fs::path frameFile)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint),
      frameFile_(std::move(frameFile)) {
  setWindowTitle(QStringLiteral("Tobrisk Settings"));
  setObjectName(QStringLiteral("TobriskSettings"));
  // The view draws the rounded dark background; outside its corners the window is clear.
  setAttribute(Qt::WA_TranslucentBackground);
  setMinimumSize(minimumWidth, minimumHeight);
  resize(defaultWidth, defaultHeight);
  std::function<void()> quit = environment.quit;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new SettingsView(model, std::move(environment), this);
  layout->addWidget(view_);

  auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
  close->setContext(Qt::WindowShortcut);
  connect(close, &QShortcut::activated, this, [this] { this->close(); });
  auto* quitKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
  quitKey->setContext(Qt::WindowShortcut);
  connect(quitKey, &QShortcut::activated, this, [quit] {
    if (quit) quit();
  });
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::restoreFrame() {
  placed_ = true;
  try {
    if (std::optional<std::string> text = AtomicFile::read(frameFile_)) {
      std::istringstream in(*text);
      int x = 0, y = 0, w = 0, h = 0;
      if (in >> x >> y >> w >> h && w >= minimumWidth && h >= minimumHeight && w < 20000 &&
          h < 20000) {
        const QRect frame(x, y, w, h);
        // A frame on a screen that is gone would open out of sight: then it is centred.
        for (QScreen* screen : QGuiApplication::screens()) {
          if (screen->availableGeometry().intersects(frame)) {
            resize(w, h);
            move(x, y);
            return;
          }
        }
      }
    }
  } catch (const std::exception&) {
  }
  resize(defaultWidth, defaultHeight);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect available = screen->availableGeometry();
    move(available.center() - QPoint(defaultWidth / 2, defaultHeight / 2));
  }
}

void SettingsWindow::saveFrame() const {
  // The place is the frame's, title bar included, as move() takes it; the size is the content's.
  std::ostringstream out;
  out << pos().x() << ' ' << pos().y() << ' ' << width() << ' ' << height() << '\n';
  try {
    AtomicFile::replace(frameFile_, out.str());
  } catch (const std::exception&) {
    // The window opens centred next time instead.
  }
}

void SettingsWindow::bringForward() {
  if (!placed_) restoreFrame();
  show();
  raise();
  activateWindow();
  // Leaves no control focused, so typing starts nowhere until the user picks a field.
  QTimer::singleShot(0, this, [this] { view_->setFocus(Qt::OtherFocusReason); });
}

void SettingsWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  view_->appeared();
}

void SettingsWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  saveFrame();
}

}  // namespace tobrisk
