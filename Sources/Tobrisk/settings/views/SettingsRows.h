#pragma once

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "installers/HookInstaller.h"
#include "monitors/GitMonitor.h"
#include "monitors/ServiceMonitor.h"
#include "session/SessionRecord.h"

namespace tobrisk {

class SettingsModel;

// The list rows of the settings sections and the texts they show. The texts are plain functions
// so they can be checked without drawing.
namespace SettingsRows {

// A path with every occurrence of the home folder written as "~".
std::string abbreviated(const std::string& path, const std::string& home);

// What an agent's row shows for its hook status.
struct SourceLook {
  QColor circle;
  std::string button;  // translated
  bool prominent = false;
  enum class Action { connect, disconnect, refresh } action = Action::connect;
  std::string detail;  // translated, filled in
};
// `lastEvent` is the already formatted time of the agent's last event, if any. A connected Codex
// gets one more line: Codex runs the hooks only after the user trusted them there.
SourceLook sourceLook(Source agent, const HookInstaller::Status& status, const std::string& file,
                      const std::optional<std::string>& lastEvent);
// "yesterday", "3 minutes ago": a named day, else the amount with its unit spelled out.
std::string relativeTime(double then, double now);

// The second line of a repository: the path before its first poll, its error, else branch,
// uncommitted count and CI state parted by " · ".
std::string repoDetail(const std::string& path,
                       const std::optional<GitMonitor::RepoStatus>& status);
// A dev server's title and second line.
std::string devServerTitle(const ServiceMonitor::Discovered& server);
std::string devServerLine(const ServiceMonitor::Discovered& server);
// "Checking", "Up" or "Down", translated.
std::string serviceState(const std::optional<bool>& up);

// The rows themselves.
QWidget* sourceRow(Source agent, SettingsModel& model, double now, QWidget* parent);
QWidget* devServerRow(const ServiceMonitor::Discovered& server, bool watched,
                      std::function<void()> open, std::function<void()> watch,
                      std::function<void()> kill, QWidget* parent);
QWidget* serviceRow(const std::string& text, const std::optional<bool>& up,
                    std::function<void()> remove, QWidget* parent);
QWidget* repoRow(const std::string& path, const std::optional<GitMonitor::RepoStatus>& status,
                 std::function<void()> remove, QWidget* parent);

}  // namespace SettingsRows

}  // namespace tobrisk
