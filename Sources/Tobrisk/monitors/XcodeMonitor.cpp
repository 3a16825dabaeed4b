#include "monitors/XcodeMonitor.h"

#include <sys/stat.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <QUrl>
#include <algorithm>
#include <system_error>
#include <utility>

#include "activity/XcodeLogsReader.h"
#include "app/L10n.h"
#include "app/RecordList.h"

namespace tobrisk {

namespace fs = std::filesystem;

namespace {

// The file's content-modification time; nothing when it does not exist.
std::optional<std::int64_t> modificationTime(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

std::optional<std::string> workspacePath(const fs::path& folder) {
  const std::optional<JSONValue> info = XcodeLogs::readManifest(folder / "info.plist");
  if (!info || !info->isObject()) return std::nullopt;
  const JSONValue* path = (*info)["WorkspacePath"];
  const std::string* text = path ? path->stringPointer() : nullptr;
  if (!text) return std::nullopt;
  return *text;
}

bool isTest(const XcodeActivity& activity) { return activity.kind == XcodeActivity::Kind::test; }

}  // namespace

XcodeMonitor::XcodeMonitor(MainLoop& loop) : loop_(loop) {}

XcodeMonitor::~XcodeMonitor() {
  if (reader_.joinable()) reader_.join();
}

void XcodeMonitor::configure(bool enabled) {
  ++configurations_;
  enabled_ = enabled;
  if (watcher_) {
    watcher_->stop();
    watcher_.reset();
  }
  std::error_code error;
  const fs::path folder = XcodeLogs::derivedData();
  if (enabled && fs::is_directory(folder, error)) {
    derivedData_ = folder;
    scan();
    // The watcher lives and dies with the monitor, so its handler may hold it plainly.
    watcher_ = FSWatcher::make(loop_, {folder}, [this] { schedule(); });
    return;
  }
  // Off: a pending scan or a read in flight must not bring back what is forgotten here.
  debounce_.cancel();
  ++generation_;
  known_.clear();
  modified_.clear();
  perProject_.clear();
  baselined_ = false;
  publish();
}

void XcodeMonitor::schedule() {
  debounce_ = loop_.after(debounceDelay, [this] { scan(); });
}

void XcodeMonitor::scan() {
  if (scanning_) {
    schedule();
    return;
  }
  scanning_ = true;
  // The last reader has posted its result already; only its thread may still be ending.
  if (reader_.joinable()) reader_.join();
  reader_ = std::thread([&loop = loop_, life = std::weak_ptr<int>(life_), this,
                         folder = derivedData_, since = modified_, generation = generation_] {
    Reading reading = read(folder, since);
    loop.post([life, this, generation, reading = std::move(reading)]() mutable {
      if (!life.lock()) return;
      scanning_ = false;
      if (generation != generation_) return;
      finish(std::move(reading));
    });
  });
}

void XcodeMonitor::finish(Reading reading) {
  for (auto& [path, date] : reading.dates) modified_[path] = date;
  const double now = loop_.now();
  for (const Found& found : reading.found) {
    for (const XcodeActivity& activity : found.activities) {
      if (!known_.insert(activity.id).second) continue;
      if (baselined_ && XcodeLogs::isNotable(activity, minimumSuccess) &&
          now - activity.stopped < freshness)
        perProject_.insert_or_assign(found.project,
                                     record(activity, found.project, found.workspace));
    }
  }
  baselined_ = true;
  std::erase_if(perProject_, [now](const auto& entry) {
    return !(now - entry.second.stateSince < recordLifetime);
  });
  publish();
}

void XcodeMonitor::publish() {
  std::vector<SessionRecord> list;
  list.reserve(perProject_.size());
  for (const auto& [project, record] : perProject_) list.push_back(record);
  if (replaceSortedByKey(records_, std::move(list)) && onChange) onChange();
}

XcodeMonitor::Reading XcodeMonitor::read(const fs::path& derivedData, const Dates& since) {
  Reading reading;
  std::error_code error;
  fs::directory_iterator entries(derivedData, error);
  if (error) return {};
  for (const fs::directory_entry& entry : entries) {
    Found found;
    for (std::string_view kind : {"Build", "Test"}) {
      const fs::path manifest = entry.path() / "Logs" / kind / "LogStoreManifest.plist";
      const std::optional<std::int64_t> date = modificationTime(manifest);
      if (!date) continue;
      reading.dates[manifest.string()] = *date;
      if (auto known = since.find(manifest.string());
          known != since.end() && known->second >= *date)
        continue;
      const std::optional<JSONValue> content = XcodeLogs::readManifest(manifest);
      if (!content || !content->isObject()) continue;
      std::vector<XcodeActivity> runs = XcodeLogs::activities(*content);
      found.activities.insert(found.activities.end(), std::make_move_iterator(runs.begin()),
                              std::make_move_iterator(runs.end()));
    }
    if (found.activities.empty()) continue;
    found.workspace = workspacePath(entry.path());
    found.project = XcodeLogs::projectName(entry.path().filename().string());
    reading.found.push_back(std::move(found));
  }
  return reading;
}

SessionRecord XcodeMonitor::record(const XcodeActivity& activity, const std::string& project,
                                   const std::optional<std::string>& workspace) {
  const std::string identity = workspace.value_or(project);
  SessionRecord made(Source::build, sessionID(identity), identity, activity.stopped);
  made.stateSince = activity.stopped;
  made.updatedAt = activity.stopped;
  made.turnStartedAt = activity.started;
  made.state = activity.failed() ? SessionState::failed : SessionState::done;
  made.exitCode = activity.failed() ? 1 : 0;
  made.tool = isTest(activity) ? "xcode test" : "xcode build";
  made.lastEvent = "xcode-" + std::string(rawValue(activity.kind));
  made.detail = activity.scheme;
  made.host.bundleID = "com.apple.dt.Xcode";
  if (workspace) {
    made.openURL = QUrl::fromLocalFile(QString::fromStdString(*workspace))
                       .toString(QUrl::FullyEncoded)
                       .toStdString();
  }
  made.summary = summary(activity);
  return made;
}

std::string XcodeMonitor::summary(const XcodeActivity& activity) {
  const bool failedStatus = activity.status == "E" || activity.status == "F";
  if (activity.errors > 0) {
    if (isTest(activity) && activity.testFailures >= 1)
      return tr("Tests failed: %lld", activity.testFailures);
    return tr("Errors: %lld", activity.errors);
  }
  if (activity.testFailures < 1 && !failedStatus) {
    std::string line = isTest(activity) ? tr("Tests passed") : tr("Build succeeded");
    if (activity.warnings >= 1) line += " \u00B7 " + tr("Warnings: %lld", activity.warnings);
    return line;
  }
  if (isTest(activity) && activity.testFailures > 0)
    return tr("Tests failed: %lld", activity.testFailures);
  return isTest(activity) ? tr("Tests failed") : tr("Build failed");
}

std::string XcodeMonitor::sessionID(std::string_view identity) {
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray(identity.data(), static_cast<qsizetype>(identity.size())),
                               QCryptographicHash::Sha256);
  return "xcode-" + digest.left(4).toHex().toStdString();
}

}  // namespace tobrisk
