#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "activity/ChangeSet.h"
#include "app/Shell.h"
#include "platform/MainLoop.h"

namespace tobrisk {

// What one diff window shows: a change set's files, the selected one, and that file's diff lines.
// Each file's diff is read from git once per model, comparing the set's two trees in the
// background; a result that arrives after a newer selection is dropped. Main thread only. The loop
// must outlive the model and every fetch it started (see busy()); a fetch that ends after the
// model is gone does nothing.
class DiffModel final {
 public:
  struct Options {
    std::vector<std::filesystem::path> searchFolders;  // where git is looked for, as Shell::find()
  };
  // Parsed lines kept of one file's diff before the cut-off note.
  static constexpr std::int64_t lineLimit = 4000;
  static constexpr double timeout = 20;

  // Git from Shell::searchFolders().
  DiffModel(MainLoop& loop, ChangeSet set, std::optional<std::string> selected, std::string title);
  // Selects the given path, else the set's first file, else nothing; then loads it.
  DiffModel(MainLoop& loop, ChangeSet set, std::optional<std::string> selected, std::string title,
            Options options);
  DiffModel(const DiffModel&) = delete;
  DiffModel& operator=(const DiffModel&) = delete;

  const ChangeSet& set() const { return set_; }
  const std::string& title() const { return title_; }
  // The selected file's path; empty when there is none.
  const std::string& selected() const { return selected_; }
  const std::vector<DiffLine>& lines() const { return lines_; }
  int generation() const { return generation_; }
  bool isCached(const std::string& path) const { return cache_.contains(path); }
  // Fetches still running.
  bool busy() const { return running_ > 0; }

  // Called after selected() or lines() changed.
  std::function<void()> onChange;

  // Sets the selection only; whoever changes it calls load() right after.
  void setSelected(std::string path);
  // setSelected() then load(): what a click on a file does.
  void select(std::string path);
  // Shows the selected file's lines: from the cache, or fetched from git.
  void load();

  // git's arguments for one file: the rename's old path too, after "--" so no path is an option.
  static std::vector<std::string> arguments(const ChangeSet& set, const FileChange& file);
  // The rows of a fetch's output; a child that could not start counts as empty output.
  static std::vector<DiffLine> linesFrom(const std::optional<Shell::Result>& result);

 private:
  void setLines(std::vector<DiffLine> lines);

  MainLoop& loop_;
  ChangeSet set_;
  std::string title_;
  std::string selected_;
  std::vector<DiffLine> lines_;
  std::map<std::string, std::vector<DiffLine>> cache_;
  int generation_ = 0;
  Options options_;
  int running_ = 0;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

// A path's last component and the folder before it, as the file list shows them.
namespace DiffPaths {
std::string fileName(const std::string& path);
// Empty for a file at the repository's top.
std::string folder(const std::string& path);
}  // namespace DiffPaths

}  // namespace tobrisk
