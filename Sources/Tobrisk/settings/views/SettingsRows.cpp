#include "settings/views/SettingsRows.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>

#include "app/L10n.h"
#include "app/Preferences.h"
#include "app/SessionMonitor.h"
#include "island/views/PixelText.h"
#include "session/TobriskPaths.h"
#include "settings/SettingsModel.h"
#include "settings/views/Palette.h"
#include "settings/views/SettingsControls.h"

namespace tobrisk::SettingsRows {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

const QColor green = QColor::fromRgbF(0.2, 0.84, 0.4);
const QColor yellow = QColor::fromRgbF(1.0, 0.8, 0.0);
const QColor red = QColor::fromRgbF(1.0, 0.27, 0.23);

// A 7 × 7 status circle.
class Dot final : public QWidget {
 public:
  Dot(QColor color, QWidget* parent) : QWidget(parent), color_(color) { setFixedSize(7, 7); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(QRectF(0, 0, 7, 7));
  }

 private:
  QColor color_;
};

QHBoxLayout* rowLayout(QWidget* row, int spacing, int vertical) {
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(14, vertical, 14, vertical);
  layout->setSpacing(spacing);
  return layout;
}

// Sets a label to one line cut in the middle to its width.
class MiddleElided final : public QLabel {
 public:
  MiddleElided(const QString& text, QWidget* parent) : QLabel(parent), full_(text) {
    setTextFormat(Qt::PlainText);
    setMinimumWidth(40);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setToolTip(text);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, width()));
  }

 private:
  QString full_;
};

std::string lastComponent(const std::string& path) {
  std::filesystem::path p(path);
  while (!p.empty() && p.filename().empty()) p = p.parent_path();
  const std::string name = p.filename().string();
  return name.empty() ? path : name;
}

}  // namespace

std::string abbreviated(const std::string& path, const std::string& home) {
  if (home.empty()) return path;
  std::string result;
  std::size_t at = 0;
  while (true) {
    const std::size_t found = path.find(home, at);
    if (found == std::string::npos) break;
    result += path.substr(at, found - at) + "~";
    at = found + home.size();
  }
  return result + path.substr(at);
}

std::string relativeTime(double then, double now) {
  const double ago = std::max(0.0, now - then);
  const auto count = [](double value) { return static_cast<long long>(std::floor(value)); };
  if (ago < 60) return tr("now");
  if (ago < 3600) {
    const long long minutes = count(ago / 60);
    return minutes == 1 ? tr("1 minute ago") : tr("%lld minutes ago", minutes);
  }
  if (ago < 86400) {
    const long long hours = count(ago / 3600);
    return hours == 1 ? tr("1 hour ago") : tr("%lld hours ago", hours);
  }
  const long long days = count(ago / 86400);
  return days == 1 ? tr("yesterday") : tr("%lld days ago", days);
}

SourceLook sourceLook(Source agent, const HookInstaller::Status& status, const std::string& file,
                      const std::optional<std::string>& lastEvent) {
  using Kind = HookInstaller::Status::Kind;
  SourceLook look;
  switch (status.kind) {
    case Kind::notInstalled:
      look = {SettingsStyle::white(0.3), tr("Connect"), true, SourceLook::Action::connect,
              tr("Not connected. Adds hooks to %@.", file)};
      break;
    case Kind::installed:
      look = {green, tr("Remove"), false, SourceLook::Action::disconnect,
              tr("Connected via %@.%@", file,
                 lastEvent ? tr(" Last event %@.", *lastEvent) : std::string())};
      if (agent == Source::codex)
        look.detail += "\n" + tr("Codex will ask you to trust the new hooks on its next start.");
      break;
    case Kind::stale:
      look = {yellow, tr("Reconnect"), true, SourceLook::Action::connect,
              tr("Hooks in %@ are outdated or point to a missing helper.", file)};
      break;
    case Kind::unreadable:
      look = {red, tr("Retry"), false, SourceLook::Action::refresh,
              tr("%@ could not be parsed, so it was left alone. %@", file, status.message)};
      break;
  }
  return look;
}

std::string repoDetail(const std::string& path,
                       const std::optional<GitMonitor::RepoStatus>& status) {
  if (!status) return path;
  if (status->error) return tr(*status->error);
  std::vector<std::string> parts;
  if (status->branch) parts.push_back(*status->branch);
  if (status->uncommitted) {
    parts.push_back(*status->uncommitted == 0 ? tr("clean")
                                              : tr("%lld uncommitted", *status->uncommitted));
  }
  if (status->ci) parts.push_back("CI " + *status->ci);
  std::string line;
  for (const std::string& part : parts) line += (line.empty() ? "" : " \u00B7 ") + part;
  return line;
}

std::string devServerTitle(const ServiceMonitor::Discovered& server) {
  if (server.directory && !server.directory->empty()) return lastComponent(*server.directory);
  return server.command;
}

std::string devServerLine(const ServiceMonitor::Discovered& server) {
  return server.command + " \u00B7 :" + std::to_string(server.port);
}

std::string serviceState(const std::optional<bool>& up) {
  if (!up) return tr("Checking");
  return *up ? tr("Up") : tr("Down");
}

QWidget* sourceRow(Source agent, SettingsModel& model, double now, QWidget* parent) {
  const std::string file =
      abbreviated(SettingsModel::configurationFile(agent).string(), TobriskPaths::home().string());
  std::optional<std::string> last;
  const auto& events = model.monitor().lastEventAt();
  if (auto found = events.find(agent); found != events.end())
    last = relativeTime(found->second, now);
  const SourceLook look = sourceLook(agent, model.status(agent), file, last);
  const QString name = q(std::string(displayName(agent)));

  auto* row = new QWidget(parent);
  row->setAccessibleName(name);
  QHBoxLayout* layout = rowLayout(row, 14, 12);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(3);
  auto* head = new QHBoxLayout();
  head->setSpacing(7);
  head->addWidget(new Dot(look.circle, row), 0, Qt::AlignVCenter);
  head->addWidget(makeLabel(name, SettingsStyle::font(13, QFont::Medium), 0.92, false, row));
  head->addStretch(1);
  texts->addLayout(head);
  QLabel* detail = makeLabel(q(look.detail), SettingsStyle::font(11.5), 0.48, true, row);
  detail->setObjectName(QStringLiteral("detail:") + name);
  texts->addWidget(detail);
  layout->addLayout(texts, 1);
  layout->addSpacing(8);

  auto act = [&model, agent, action = look.action] {
    switch (action) {
      case SourceLook::Action::connect:
        model.connect(agent);
        break;
      case SourceLook::Action::disconnect:
        model.disconnect(agent);
        break;
      case SourceLook::Action::refresh:
        model.refreshStatus();
        break;
    }
  };
  auto* button = new SmallButton(q(look.button), look.prominent, act, std::nullopt, row);
  // Each agent's button is its own control for the keyboard and screen readers.
  button->setAccessibleName(q(look.button) + " " + name);
  button->setObjectName(QStringLiteral("button:") + q(look.button) + " " + name);
  layout->addWidget(button, 0, Qt::AlignVCenter);

  Preferences& prefs = model.prefs();
  auto* shown = new PillSwitch(
      q(tr("Show %@ sessions", displayName(agent))), prefs.isEnabled(agent),
      [&prefs, agent](bool on) {
        switch (agent) {
          case Source::claude:
            prefs.setClaudeEnabled(on);
            break;
          case Source::codex:
            prefs.setCodexEnabled(on);
            break;
          case Source::grok:
            prefs.setGrokEnabled(on);
            break;
          case Source::commandcode:
            prefs.setCommandcodeEnabled(on);
            break;
          case Source::devin:
            prefs.setDevinEnabled(on);
            break;
          case Source::qwen:
            prefs.setQwenEnabled(on);
            break;
          case Source::copilot:
            prefs.setCopilotEnabled(on);
            break;
          case Source::pi:
            prefs.setPiEnabled(on);
            break;
          case Source::kimi:
            prefs.setKimiEnabled(on);
            break;
          case Source::build:
            prefs.setBuildEnabled(on);
            break;
          case Source::service:
            prefs.setServiceEnabled(on);
            break;
          case Source::git:
            prefs.setGitEnabled(on);
            break;
          default:
            break;
        }
      },
      32, 19, row);
  layout->addWidget(shown, 0, Qt::AlignVCenter);
  return row;
}

QWidget* devServerRow(const ServiceMonitor::Discovered& server, bool watched,
                      std::function<void()> open, std::function<void()> watch,
                      std::function<void()> kill, QWidget* parent) {
  auto* row = new QWidget(parent);
  const QString title = q(devServerTitle(server));
  row->setAccessibleName(title);
  QHBoxLayout* layout = rowLayout(row, 10, 9);
  layout->addWidget(new Dot(green, row), 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  texts->addWidget(makeLabel(title, SettingsStyle::font(12.5, QFont::Medium), 0.9, false, row));
  texts->addWidget(makeLabel(q(devServerLine(server)), SettingsStyle::mono(11), 0.45, false, row));
  layout->addLayout(texts, 1);
  const QString port = QString::number(server.port);
  auto add = [&](const std::string& text, std::function<void()> action) {
    auto* button = new SmallButton(q(tr(text)), false, std::move(action), std::nullopt, row);
    button->setAccessibleName(q(tr(text)) + " " + port);
    button->setObjectName(QStringLiteral("button:") + q(text) + " " + port);
    layout->addWidget(button, 0, Qt::AlignVCenter);
  };
  if (server.isWeb) add("Open", std::move(open));
  if (!watched) add("Watch this", std::move(watch));
  add("Kill", std::move(kill));
  return row;
}

QWidget* serviceRow(const std::string& text, const std::optional<bool>& up,
                    std::function<void()> remove, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setAccessibleName(q(text));
  QHBoxLayout* layout = rowLayout(row, 10, 9);
  const QColor circle = !up ? SettingsStyle::white(0.3) : *up ? green : red;
  layout->addWidget(new Dot(circle, row), 0, Qt::AlignVCenter);
  layout->addWidget(makeLabel(q(text), SettingsStyle::mono(12.5), 0.88, false, row));
  layout->addStretch(1);
  const QFont stateFont = PixelTitle::available() ? QFont(QString::fromUtf8(PixelTitle::family), -1)
                                                  : SettingsStyle::font(12.5, QFont::Medium);
  QFont fixed = stateFont;
  if (PixelTitle::available()) fixed.setPixelSize(12);
  layout->addWidget(makeLabel(q(serviceState(up)), fixed, 0.55, false, row));
  auto* button = new SmallButton(q(tr("Remove")), false, std::move(remove), std::nullopt, row);
  button->setAccessibleName(q(tr("Remove")) + " " + q(text));
  button->setObjectName(QStringLiteral("button:Remove ") + q(text));
  layout->addWidget(button, 0, Qt::AlignVCenter);
  return row;
}

QWidget* repoRow(const std::string& path, const std::optional<GitMonitor::RepoStatus>& status,
                 std::function<void()> remove, QWidget* parent) {
  auto* row = new QWidget(parent);
  const QString name = q(lastComponent(path));
  row->setAccessibleName(name);
  QHBoxLayout* layout = rowLayout(row, 10, 9);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  texts->addWidget(makeLabel(name, SettingsStyle::font(13, QFont::Medium), 0.92, false, row));
  auto* detail = new MiddleElided(q(repoDetail(path, status)), row);
  detail->setFont(SettingsStyle::font(11.5));
  detail->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.48);"));
  texts->addWidget(detail);
  layout->addLayout(texts, 1);
  auto* button = new SmallButton(q(tr("Remove")), false, std::move(remove), std::nullopt, row);
  button->setAccessibleName(q(tr("Remove")) + " " + q(path));
  button->setObjectName(QStringLiteral("button:Remove ") + q(path));
  layout->addWidget(button, 0, Qt::AlignVCenter);
  return row;
}

}  // namespace tobrisk::SettingsRows
