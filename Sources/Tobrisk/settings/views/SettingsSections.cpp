#include "settings/views/SettingsSections.h"

#include <unistd.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSlider>
#include <QUrl>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>

#include "app/L10n.h"
#include "app/Preferences.h"
#include "app/SessionMonitor.h"
#include "app/Shell.h"
#include "monitors/GitMonitor.h"
#include "monitors/ServiceMonitor.h"
#include "platform/Screens.h"
#include "platform/Sounds.h"
#include "platform/Workspace.h"
#include "session/TobriskPaths.h"
#include "settings/UpdateModel.h"
#include "settings/views/SettingsControls.h"
#include "settings/views/SettingsRows.h"

namespace tobrisk {

namespace {

namespace fs = std::filesystem;

QString q(const std::string& text) { return QString::fromStdString(text); }
QString t(std::string_view english) { return q(tr(english)); }

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// A text field that gives its focus back on Escape, as a field does in a dialog.
class Field final : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      clearFocus();
      if (QWidget* top = window()) top->setFocus(Qt::OtherFocusReason);
      event->accept();
      return;
    }
    QLineEdit::keyPressEvent(event);
  }
};

// Builds one section into the pane's column. It lives only while it builds, so the actions copy
// it: every member refers to something that outlives the controls.
class Builder {
 public:
  Builder(SettingsModel& model, const SettingsEnvironment& env, QWidget* parent,
          QVBoxLayout* column)
      : model_(model), prefs_(model.prefs()), env_(env), parent_(parent), column_(column) {}

  Card* card() {
    auto* card = new Card(parent_);
    column_->addWidget(card);
    return card;
  }
  void footnote(const std::string& text) { column_->addWidget(makeFootnote(q(text), parent_)); }
  void footnote(const std::optional<std::string>& text) {
    if (text) footnote(*text);
  }

  PillSwitch* toggle(const std::string& title, bool on, std::function<void(bool)> set,
                     bool enabled = true) {
    auto* control = new PillSwitch(t(title), on, std::move(set));
    control->setEnabled(enabled);
    return control;
  }
  QWidget* row(const std::string& title, const std::string& detail, QWidget* control) {
    return makeSettingRow(t(title), q(detail), control, parent_);
  }
  // A row with a switch bound to a setting.
  QWidget* switchRow(const std::string& title, const std::string& detail, bool on,
                     std::function<void(bool)> set, bool enabled = true) {
    return row(title, tr(detail), toggle(title, on, std::move(set), enabled));
  }
  Picker* picker(const std::string& title, std::vector<Picker::Entry> entries,
                 const QString& current, int width, std::function<void(const QString&)> pick,
                 bool enabled = true) {
    auto* control = new Picker(t(title), std::move(entries), current, width, std::move(pick));
    control->setEnabled(enabled);
    return control;
  }
  SmallButton* button(const std::string& title, bool prominent, std::function<void()> action,
                      bool enabled = true) {
    auto* control = new SmallButton(t(title), prominent, std::move(action));
    control->setEnabled(enabled);
    return control;
  }
  std::vector<Picker::Entry> secondsEntries(std::initializer_list<int> values) {
    std::vector<Picker::Entry> entries;
    for (int value : values)
      entries.push_back({q(SettingsSections::seconds(value)), QString::number(value)});
    return entries;
  }

  void sources();
  void build();
  void services();
  void git();
  void notch();
  void alerts();
  void jumpBack();
  void general();

 private:
  SettingsModel& model_;
  Preferences& prefs_;
  const SettingsEnvironment& env_;
  QWidget* parent_;
  QVBoxLayout* column_;
};

void Builder::sources() {
  Card* agents = card();
  const double now = env_.now ? env_.now() : 0;
  bool first = true;
  for (Source agent : allAgents) {
    if (!first) agents->addDivider();
    first = false;
    agents->add(SettingsRows::sourceRow(agent, model_, now, agents));
  }
  footnote(model_.message());
  footnote(tr(
      "Connecting adds Tobrisk-marked hooks next to yours and saves a backup first. Removing "
      "deletes only those entries. Grok Build, GitHub Copilot and pi get files of their own. Grok "
      "Build and Devin also read Claude Code hooks; Tobrisk tells them apart."));
}

void Builder::build() {
  Card* first = card();
  first->add(switchRow("Show builds",
                       "Commands run with tobrisk appear in the notch while they run and when "
                       "they fail.",
                       prefs_.buildEnabled(), [*this](bool on) { prefs_.setBuildEnabled(on); }));
  first->addDivider();
  const bool installed = env_.cliInstalled && env_.cliInstalled();
  first->add(row(
      "Command",
      installed ? tr("Installed at ~/.local/bin/tobrisk.")
                : tr("Adds the tobrisk command to ~/.local/bin."),
      button(installed ? "Reinstall" : "Install", !installed, [*this] { model_.installCLI(); })));
  footnote(model_.cliMessage());

  card()->add(switchRow(
      "Xcode",
      "Builds and test runs finished in Xcode: the result, with error, warning "
      "and failed-test counts. Quick successful builds are skipped.",
      prefs_.xcodeWatch(), [*this](bool on) { prefs_.setXcodeWatch(on); }, prefs_.buildEnabled()));

  Card* shell = card();
  shell->add(switchRow("Long-running commands",
                       "Show any command in zsh that runs for a while, without typing tobrisk. "
                       "Editors, dev servers and agents are skipped.",
                       prefs_.shellWatch(), [*this](bool on) { model_.setShellWatch(on); }));
  shell->addDivider();
  shell->add(row(
      "Show after", tr("Commands that finish sooner are never shown."),
      picker(
          "Show after", secondsEntries({5, 10, 30, 60}), QString::number(prefs_.shellMinSeconds()),
          100, [*this](const QString& value) { model_.setShellMinSeconds(value.toInt()); },
          prefs_.shellWatch())));
  footnote(model_.shellMessage());

  auto* usage =
      makeLabel(QStringLiteral("tobrisk run -- npm test"), SettingsStyle::mono(11.5), 0.75, false);
  usage->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  usage->setAccessibleName(t("Usage"));
  card()->add(row("Usage", tr("Output, input and the exit code pass through unchanged."), usage));
  footnote(tr(
      "Logs are kept in the state folder for 7 days (50 files at most). A failed build shows its "
      "first error line; clicking it opens the log."));
}

void Builder::services() {
  Card* found = card();
  const std::vector<Picker::Entry> modes = {
      {t("Don't show"), q(std::string(rawValue(AutoServerMode::off)))},
      {t("When one starts"), q(std::string(rawValue(AutoServerMode::briefly)))},
      {t("While one runs"), q(std::string(rawValue(AutoServerMode::whileRunning)))}};
  found->add(row("Dev servers",
                 tr("Servers you start from a project folder are noticed by themselves. No port "
                    "to enter."),
                 picker("Dev servers", modes, q(std::string(rawValue(prefs_.autoServers()))), 150,
                        [*this](const QString& value) {
                          if (auto mode = autoServerModeFromRawValue(value.toStdString()))
                            prefs_.setAutoServers(*mode);
                        })));
  found->addDivider();
  found->add(switchRow("Containers",
                       "Docker containers and Compose projects that were running are watched, "
                       "and you hear when one crashes. One you stop yourself is forgotten.",
                       prefs_.autoContainers(),
                       [*this](bool on) { prefs_.setAutoContainers(on); }));
  const bool showing = prefs_.autoServers() != AutoServerMode::off;
  const auto& discovered = model_.services().discovered();
  if (showing) {
    for (const ServiceMonitor::Discovered& server : discovered) {
      found->addDivider();
      const std::int64_t port = server.port;
      found->add(SettingsRows::devServerRow(
          server, contains(prefs_.watchedServices(), std::to_string(port)),
          [*this, port] {
            const QUrl url(QStringLiteral("http://localhost:%1").arg(port));
            if (url.isValid() && env_.openLink) env_.openLink(url.toString().toStdString());
          },
          [*this, port] { model_.watchPort(port); }, [*this, port] { model_.killPort(port); },
          found));
    }
  }
  if (showing) {
    footnote(discovered.empty()
                 ? tr("No dev server is running. One you start from a project folder shows up "
                      "here.")
                 : tr("Running now. Watch this keeps a server on the island and tells you if it "
                      "goes down."));
  }

  Card* watched = card();
  watched->add(switchRow("Watch services",
                         "A port shows while something listens on it, and alerts only if it "
                         "stops after having run. Containers must fail twice before they alert.",
                         prefs_.serviceEnabled(),
                         [*this](bool on) { prefs_.setServiceEnabled(on); }));
  for (const std::string& entry : prefs_.watchedServices()) {
    watched->addDivider();
    std::optional<bool> up;
    for (const ServiceMonitor::Status& status : model_.services().statuses()) {
      if (status.spec.text() == entry) {
        up = status.up;
        break;
      }
    }
    watched->add(SettingsRows::serviceRow(
        entry, up, [*this, entry] { model_.removeService(entry); }, watched));
  }
  watched->addDivider();
  auto* add = new QWidget(watched);
  auto* layout = new QHBoxLayout(add);
  layout->setContentsMargins(14, 11, 14, 11);
  layout->setSpacing(10);
  auto* field = new Field(add);
  field->setObjectName(QStringLiteral("field:newService"));
  field->setAccessibleName(t("New service"));
  field->setPlaceholderText(t("3000, web:3000, docker:postgres or compose:myapp"));
  field->setText(q(model_.newService()));
  field->setFont(SettingsStyle::font(12.5));
  QObject::connect(field, &QLineEdit::textEdited, field,
                   [*this](const QString& text) { model_.setNewService(text.toStdString()); });
  QObject::connect(field, &QLineEdit::returnPressed, field, [*this] { model_.addService(); });
  layout->addWidget(field, 1);
  layout->addWidget(button("Add", true, [*this] { model_.addService(); }));
  watched->add(add);
  footnote(model_.serviceError());
  footnote(
      tr("Ports are checked on localhost every 10 seconds. Containers need the docker command. "
         "Restart and Kill ask before they run."));
}

void Builder::git() {
  Card* repos = card();
  repos->add(switchRow("Watch repositories",
                       "Commits, pushes, pulls, branch switches and stashes show up right away. "
                       "CI shows only while running, when it turns red, or just turned green.",
                       prefs_.gitEnabled(), [*this](bool on) { prefs_.setGitEnabled(on); }));
  repos->add(switchRow("Follow my agents",
                       "Repositories your agent sessions work in are added by themselves. Remove "
                       "one to stop it coming back.",
                       prefs_.followAgentRepos(),
                       [*this](bool on) { prefs_.setFollowAgentRepos(on); }));
  repos->addDivider();
  const bool asked = model_.folderAccess().has_value();
  repos->add(row("Folder access", SettingsSections::folderAccessDetail(model_.folderAccess()),
                 button(asked ? "Check again" : "Allow access\u2026", !asked,
                        [*this] { model_.requestFolderAccess(); })));
  for (const std::string& path : prefs_.effectiveRepos()) {
    repos->addDivider();
    std::optional<GitMonitor::RepoStatus> status;
    for (const GitMonitor::RepoStatus& repo : model_.git().repos()) {
      if (repo.path == path) {
        status = repo;
        break;
      }
    }
    repos->add(SettingsRows::repoRow(
        path, status, [*this, path] { model_.removeRepo(path); }, repos));
  }
  repos->addDivider();
  auto* add = new QWidget(repos);
  auto* layout = new QHBoxLayout(add);
  layout->setContentsMargins(14, 11, 14, 11);
  layout->addStretch(1);
  layout->addWidget(button("Add repository\u2026", true, [*this] { model_.addRepo(); }));
  repos->add(add);
  footnote(model_.repoError());

  const bool gh = env_.ghFound && env_.ghFound();
  const bool enabled = gh && prefs_.gitEnabled();
  card()->add(switchRow(
      "Pull requests",
      "Review requests, changes requested, mentions, approvals and merges on "
      "GitHub, from your notifications.",
      prefs_.prWatch(), [*this](bool on) { prefs_.setPrWatch(on); }, enabled));
  card()->add(switchRow(
      "Deployments",
      "The latest deployment of each watched repository: while it deploys, "
      "when it fails, and when it goes live. Works with Vercel, Cloudflare "
      "Pages, Netlify and anything else that reports to GitHub.",
      prefs_.deployWatch(), [*this](bool on) { prefs_.setDeployWatch(on); }, enabled));
  footnote(gh ? tr("CI status comes from GitHub CLI (gh) using its existing login.")
              : tr("Install GitHub CLI and run gh auth login to see CI status. Branch and "
                   "uncommitted counts work without it."));
}

void Builder::notch() {
  Card* c = card();
  c->add(row(
      "Position",
      tr("Use the hardware notch when there is one, or always drop from the top center."),
      picker("Position",
             {{t("Use notch when available"), q(std::string(rawValue(NotchMode::automatic)))},
              {t("Always drop from top center"), q(std::string(rawValue(NotchMode::dropDown)))}},
             q(std::string(rawValue(prefs_.notchMode()))), 190, [*this](const QString& value) {
               if (auto mode = notchModeFromRawValue(value.toStdString()))
                 prefs_.setNotchMode(*mode);
             })));
  c->addDivider();
  std::vector<Picker::Entry> displays = {
      {t("Follow active display"), q(std::string(DisplayCatalog::follow))}};
  bool known = prefs_.displayTarget() == DisplayCatalog::follow;
  for (const DisplayChoice& choice : env_.screens ? env_.screens() : std::vector<DisplayChoice>{}) {
    displays.push_back({q(choice.name), q(choice.id)});
    if (choice.id == prefs_.displayTarget()) known = true;
  }
  if (!known)
    displays.push_back({q(tr("%@ (not connected)", tr("Display"))), q(prefs_.displayTarget())});
  c->add(
      row("Display", tr("Follow the screen your mouse is on, or stay on one display."),
          picker("Display", displays, q(prefs_.displayTarget()), 190,
                 [*this](const QString& value) { prefs_.setDisplayTarget(value.toStdString()); })));
  const auto add = [&](const char* title, const char* detail, bool value,
                       std::function<void(bool)> set) {
    c->addDivider();
    c->add(switchRow(title, detail, value, std::move(set)));
  };
  add("Resting notch",
      "Keep a quiet empty notch on screens without one, so Tobrisk stays reachable.",
      prefs_.showIdleNotch(), [*this](bool on) { prefs_.setShowIdleNotch(on); });
  add("Full-screen apps", "Stay hidden over full-screen apps, except for approvals and failures.",
      prefs_.hideInFullScreen(), [*this](bool on) { prefs_.setHideInFullScreen(on); });
  add("Summary after a turn",
      "A bubble with the files an agent changed and how many lines, once it finishes. It needs a "
      "git repository, and each file opens its diff.",
      prefs_.changeSummary(), [*this](bool on) { prefs_.setChangeSummary(on); });
  add("External alerts",
      "Let scripts on this computer put a status on the island: tobrisk alert --title tests "
      "--level fail, or a tobrisk://alert link from another app. It uses a local socket only, "
      "opens no network port and keeps nothing on disk. When Tobrisk is not running, or this is "
      "off, the command just says so.",
      prefs_.externalPush(), [*this](bool on) { prefs_.setExternalPush(on); });
  add("Clipboard context",
      "When you have just copied a stack trace, some JSON or a colour, the island offers a next "
      "step: tidy the trace, format the JSON, copy the colour. Nothing is kept or sent, and there "
      "is no history. Anything that looks like a key or token only flashes a lock, and its text "
      "is never kept.",
      prefs_.clipboardContext(), [*this](bool on) { prefs_.setClipboardContext(on); });
  add("Usage limits",
      "Tell me when Codex, Claude Code or Grok reaches 80% and 95% of a limit, runs out (with the "
      "time it comes back) and can be used again. Claude Code and Grok are asked with the sign-in "
      "they keep on this computer.",
      prefs_.usageAlerts(), [*this](bool on) { prefs_.setUsageAlerts(on); });
  c->addDivider();
  auto* linger = new QWidget();
  auto* layout = new QHBoxLayout(linger);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  auto* slider = new QSlider(Qt::Horizontal, linger);
  slider->setObjectName(QStringLiteral("slider:Finished stays"));
  slider->setAccessibleName(t("Finished stays"));
  slider->setRange(2, 10);
  slider->setSingleStep(1);
  slider->setPageStep(1);
  slider->setFixedWidth(120);
  slider->setFocusPolicy(Qt::StrongFocus);
  const int shown = std::clamp(static_cast<int>(std::floor(prefs_.doneLinger())), 2, 10);
  slider->setValue(shown);
  auto* value = makeLabel(q(SettingsSections::seconds(static_cast<long long>(prefs_.doneLinger()))),
                          SettingsStyle::font(12), 0.6, false, linger);
  value->setFixedWidth(34);
  value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QObject::connect(slider, &QSlider::valueChanged, slider, [*this, value](int seconds) {
    value->setText(q(SettingsSections::seconds(seconds)));
    prefs_.setDoneLinger(static_cast<double>(seconds));
  });
  layout->addWidget(slider);
  layout->addWidget(value);
  c->add(row("Finished stays", tr("How long a finished session lingers before it folds away."),
             linger));
}

void Builder::alerts() {
  Card* c = card();
  c->add(switchRow("Sound", "Play sounds for the events below.", prefs_.soundEnabled(),
                   [*this](bool on) { prefs_.setSoundEnabled(on); }));
  const std::vector<std::string> sounds =
      env_.availableSounds ? env_.availableSounds() : std::vector<std::string>{};
  const auto soundPicker = [&](const char* title, const std::string& current,
                               void (Preferences::*set)(std::string)) {
    return picker(
        title, soundEntries(sounds, current), q(current), 150,
        [*this, set](const QString& value) {
          const std::string name = value.toStdString();
          (prefs_.*set)(name);
          if (!name.empty() && env_.playSound) env_.playSound(name);
        },
        prefs_.soundEnabled());
  };
  c->addDivider();
  c->add(row("Needs your attention", tr("An approval is waiting, or something failed."),
             soundPicker("Needs your attention", prefs_.soundAttention(),
                         &Preferences::setSoundAttention)));
  c->addDivider();
  c->add(
      row("A bubble drops out",
          tr("A new bubble separates from the notch. One that needs you uses the sound above "
             "instead."),
          soundPicker("A bubble drops out", prefs_.soundBubble(), &Preferences::setSoundBubble)));
  c->addDivider();
  c->add(switchRow("Approve in the notch",
                   "Answer tool permission prompts from the notch for Claude Code, Codex, Devin, "
                   "Qwen Code and GitHub Copilot, and the multiple-choice questions of Claude "
                   "Code and Grok Build.",
                   prefs_.approvalsInNotch(),
                   [*this](bool on) { prefs_.setApprovalsInNotch(on); }));
  c->addDivider();
  c->add(row("Then ask in the terminal",
             tr("If you haven't answered after this long, the agent shows its own prompt as "
                "usual."),
             picker(
                 "Then ask in the terminal", secondsEntries({15, 30, 60, 120}),
                 QString::number(prefs_.approvalFallback()), 100,
                 [*this](const QString& value) { prefs_.setApprovalFallback(value.toInt()); },
                 prefs_.approvalsInNotch())));
  footnote(tr(
      "While the notch waits, the agent holds its terminal prompt back. Terminal always hands the "
      "prompt back at once. Deny sends your refusal to the model. Other agents can only report "
      "that they are waiting."));
  footnote(
      tr("Sounds play once per event. Sessions already waiting when Tobrisk starts are not "
         "announced."));
}

void Builder::jumpBack() {
  card()->add(
      row("Fallback terminal", tr("Used when a session's own terminal can't be found."),
          picker("Fallback terminal",
                 {{t("Automatic"), q(std::string(rawValue(TerminalPreference::automatic)))},
                  {t("Terminal"), q(std::string(rawValue(TerminalPreference::terminal)))},
                  {QStringLiteral("iTerm2"), q(std::string(rawValue(TerminalPreference::iterm)))}},
                 q(std::string(rawValue(prefs_.terminal()))), 150, [*this](const QString& value) {
                   if (auto choice = terminalPreferenceFromRawValue(value.toStdString()))
                     prefs_.setTerminal(*choice);
                 })));
  footnote(
      tr("tmux panes are found by their terminal; any other terminal window is found through its "
         "process and brought forward."));
}

void Builder::general() {
  UpdateModel& updates = model_.updates();
  Card* first = card();
  auto* pair = new QWidget();
  auto* buttons = new QHBoxLayout(pair);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(8);
  const bool checking = updates.phase() == UpdateModel::Phase::checking;
  SmallButton* preview = button(
      "Preview", false, [&updates] { updates.preview(std::nullopt); },
      !updates.isPreview() && !updates.active());
  preview->setParent(pair);
  SmallButton* check = button(
      checking ? "Checking\u2026" : "Check Now", true, [&updates] { updates.checkNow(); },
      !checking);
  check->setParent(pair);
  // One name whatever the title, so focus stays on it while it checks.
  check->setObjectName(QStringLiteral("button:Check Now"));
  buttons->addWidget(preview);
  buttons->addWidget(check);
  first->add(row("Check for updates", SettingsSections::updateDetail(updates), pair));
  first->addDivider();
  first->add(switchRow("Download updates automatically",
                       "Fetch a new version in the background, then only ask you to restart. "
                       "Off, the notch offers the download first.",
                       prefs_.autoDownloadUpdates(),
                       [*this](bool on) { prefs_.setAutoDownloadUpdates(on); }));

  Card* second = card();
  second->add(
      row("Language", tr("Choose the language of Tobrisk's interface."),
          picker("Language",
                 {{t("Follow system"), q(std::string(rawValue(AppLanguage::automatic)))},
                  {QStringLiteral("English"), q(std::string(rawValue(AppLanguage::en)))},
                  {QString::fromUtf8("\u7B80\u4F53\u4E2D\u6587"),
                   q(std::string(rawValue(AppLanguage::zh)))}},
                 q(std::string(rawValue(prefs_.language()))), 150, [*this](const QString& value) {
                   if (auto language = appLanguageFromRawValue(value.toStdString()))
                     prefs_.setLanguage(*language);
                 })));
  second->addDivider();
  second->add(switchRow(
      "Tray icon", "Keep a Tobrisk icon in the system tray for settings, updates and quit.",
      prefs_.showMenuBarIcon(), [*this](bool on) { prefs_.setShowMenuBarIcon(on); }));
  second->addDivider();
  second->add(switchRow("Launch at login", "Start Tobrisk when you sign in.",
                        model_.launchAtLogin(), [*this](bool on) { model_.setLaunchAtLogin(on); }));
  second->addDivider();
  second->add(row("State folder",
                  tr("Session files, with commands redacted. Nothing leaves this computer."),
                  button("Show in File Manager", false, [*this] {
                    if (env_.reveal) env_.reveal(TobriskPaths::supportDirectory());
                  })));
  second->addDivider();
  second->add(row("Set up again",
                  tr("Look for coding agents and sources on this computer and choose what to "
                     "connect."),
                  button("Set up\u2026", false, [*this] {
                    if (model_.onSetup()) model_.onSetup()();
                  })));
  second->addDivider();
  second->add(row("Remove all hooks", tr("Disconnect every source and clean up Tobrisk's entries."),
                  button("Remove", false, [*this] {
                    for (Source agent : allAgents) model_.disconnect(agent);
                  })));
}

}  // namespace

SettingsEnvironment SettingsEnvironment::standard() {
  SettingsEnvironment env;
  env.ghFound = [] { return Shell::find("gh").has_value(); };
  env.cliInstalled = [] {
    const fs::path tool = TobriskPaths::home() / ".local/bin/tobrisk";
    std::error_code error;
    return fs::is_regular_file(tool, error) && ::access(tool.c_str(), X_OK) == 0;
  };
  env.screens = [] { return DisplayCatalog::screens(); };
  env.quit = [] { QApplication::quit(); };
  env.now = [] {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  env.version = UpdateModel::currentVersion();
  return env;
}

namespace SettingsSections {

std::string seconds(long long value) { return tr("%lld s", value); }

std::string folderAccessDetail(const std::optional<std::map<std::string, bool>>& access) {
  if (!access)
    return tr(
        "Git activity in Documents, Desktop and Downloads is only seen once Tobrisk has checked "
        "that it can read them.");
  std::string denied;
  for (const char* name : {"Documents", "Desktop", "Downloads"}) {
    auto found = access->find(name);
    if (found == access->end() || found->second) continue;
    denied += (denied.empty() ? "" : ", ") + std::string(name);
  }
  if (denied.empty()) return tr("Tobrisk can read Documents, Desktop and Downloads.");
  return tr("Not allowed yet: %@. Give your user read access to them, then check again.", denied);
}

std::string updateDetail(const UpdateModel& updates) {
  const std::string base = tr("Tobrisk %@", UpdateModel::currentVersion());
  if (updates.isPreview()) return tr("%@. Previewing the update prompt in the notch.", base);
  if (updates.active() && updates.release())
    return tr("%@. Version %@ is waiting in the notch.", base, updates.release()->version);
  if (updates.status()) return base + ". " + *updates.status();
  if (updates.unavailable()) return base + ". " + *updates.unavailable();
  return tr("%@. Tobrisk checks once a day.", base);
}

void build(SettingsSection section, SettingsModel& model, const SettingsEnvironment& environment,
           QWidget* parent, QVBoxLayout* column) {
  Builder builder(model, environment, parent, column);
  switch (section) {
    case SettingsSection::sources:
      builder.sources();
      break;
    case SettingsSection::build:
      builder.build();
      break;
    case SettingsSection::services:
      builder.services();
      break;
    case SettingsSection::git:
      builder.git();
      break;
    case SettingsSection::notch:
      builder.notch();
      break;
    case SettingsSection::alerts:
      builder.alerts();
      break;
    case SettingsSection::jumpBack:
      builder.jumpBack();
      break;
    case SettingsSection::general:
      builder.general();
      break;
  }
}

}  // namespace SettingsSections

}  // namespace tobrisk
