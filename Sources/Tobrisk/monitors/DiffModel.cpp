#include "monitors/DiffModel.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "activity/GitChanges.h"
#include "app/L10n.h"

namespace tobrisk {
namespace {

DiffLine note(std::string text) {
  DiffLine line;
  line.kind = DiffLine::Kind::note;
  line.text = std::move(text);
  return line;
}

}  // namespace

DiffModel::DiffModel(MainLoop& loop, ChangeSet set, std::optional<std::string> selected,
                     std::string title)
    : DiffModel(loop, std::move(set), std::move(selected), std::move(title),
                Options{Shell::searchFolders()}) {}

DiffModel::DiffModel(MainLoop& loop, ChangeSet set, std::optional<std::string> selected,
                     std::string title, Options options)
    : loop_(loop), set_(std::move(set)), title_(std::move(title)), options_(std::move(options)) {
  if (selected) {
    selected_ = std::move(*selected);
  } else if (!set_.files.empty()) {
    selected_ = set_.files.front().path;
  }
  load();
}

void DiffModel::setSelected(std::string path) {
  if (path == selected_) return;
  selected_ = std::move(path);
  if (onChange) onChange();
}

void DiffModel::select(std::string path) {
  setSelected(std::move(path));
  load();
}

void DiffModel::setLines(std::vector<DiffLine> lines) {
  if (lines == lines_) return;
  lines_ = std::move(lines);
  if (onChange) onChange();
}

void DiffModel::load() {
  // Every load counts, so a fetch still running for an earlier selection is dropped.
  const int generation = ++generation_;
  auto file = std::find_if(set_.files.begin(), set_.files.end(),
                           [&](const FileChange& change) { return change.path == selected_; });
  if (file == set_.files.end()) {
    setLines({});
    return;
  }
  if (auto cached = cache_.find(file->path); cached != cache_.end()) {
    setLines(cached->second);
    return;
  }
  std::optional<std::string> git = Shell::find("git", options_.searchFolders);
  if (!git) {
    setLines({note(tr("git was not found"))});
    return;
  }
  ++running_;
  try {
    Shell::run(loop_, *git, arguments(set_, *file), set_.repo, {}, timeout,
               [this, life = std::weak_ptr<int>(life_), path = file->path,
                generation](std::optional<Shell::Result> result) {
                 if (!life.lock()) return;
                 --running_;
                 if (generation != generation_) return;
                 std::vector<DiffLine> lines = linesFrom(result);
                 cache_[path] = lines;
                 setLines(std::move(lines));
               });
  } catch (const std::system_error&) {
    // No thread for the fetch: shown like a child that could not start, but not kept, so
    // choosing the file again tries again.
    --running_;
    setLines(linesFrom(std::nullopt));
  }
}

std::vector<std::string> DiffModel::arguments(const ChangeSet& set, const FileChange& file) {
  std::vector<std::string> arguments = {"diff", "-M", "--no-color", "-U3", set.base, set.end, "--"};
  if (file.oldPath) arguments.push_back(*file.oldPath);
  arguments.push_back(file.path);
  return arguments;
}

std::vector<DiffLine> DiffModel::linesFrom(const std::optional<Shell::Result>& result) {
  std::vector<DiffLine> lines = GitChanges::parseDiff(result ? result->output : "", lineLimit);
  if (lines.empty()) lines.push_back(note(tr("No changes to show")));
  return lines;
}

namespace DiffPaths {

std::string fileName(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const auto slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string folder(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const auto slash = trimmed.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return trimmed.substr(0, slash);
}

}  // namespace DiffPaths

}  // namespace tobrisk
