#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "monitors/DiffModel.h"

class QScrollArea;

namespace tobrisk {

class DiffLinesView;
class DiffLabel;

// One file of the diff window's list: its name, its folder and its counts (or "binary"), on a
// rounded fill when it is the selected file. A click selects it.
class DiffFileRow final : public QAbstractButton {
 public:
  DiffFileRow(DiffModel& model, FileChange file, QWidget* parent);
  const FileChange& file() const { return file_; }
  bool isSelectedFile() const { return model_.selected() == file_.path; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DiffModel& model_;
  FileChange file_;
};

// The diff window: the change set's files on the left, the selected file's diff on the right, in
// the palette's dark colours. It owns its model; closing it only hides it. Texts from the
// repository are drawn as plain text.
class DiffView final : public QWidget {
 public:
  static constexpr int initialWidth = 1040;
  static constexpr int initialHeight = 680;
  static constexpr int minimumWidth = 720;
  static constexpr int minimumHeight = 420;
  static constexpr int fileColumnWidth = 260;

  explicit DiffView(std::unique_ptr<DiffModel> model, QWidget* parent = nullptr);
  ~DiffView() override;

  DiffModel& model() { return *model_; }
  const std::vector<DiffFileRow*>& fileRows() const { return fileRows_; }
  DiffLinesView& linesView() { return *lines_; }
  QScrollArea& linesArea() { return *linesArea_; }
  // "Tobrisk · " and the repository folder's name.
  static QString windowTitleFor(const ChangeSet& set);

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The window moves when its background is dragged.
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void refresh();

  std::unique_ptr<DiffModel> model_;
  std::vector<DiffFileRow*> fileRows_;
  DiffLabel* selectedLabel_ = nullptr;
  DiffLinesView* lines_ = nullptr;
  QScrollArea* linesArea_ = nullptr;
};

// The diff lines of the selected file, one row each, painted only where they are exposed so a
// long diff costs nothing until it is scrolled to. Its size is every row's: a long line widens it.
class DiffLinesView final : public QWidget {
 public:
  static constexpr int numberWidth = 44;
  static constexpr int markerWidth = 18;
  static constexpr int verticalPadding = 6;

  explicit DiffLinesView(QWidget* parent);
  void setLines(const std::vector<DiffLine>& lines);
  int rowCount() const { return static_cast<int>(lines_.size()); }
  int rowHeight() const;
  QRect rowRect(int row) const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  // The row's fill and its text's colour for a line's kind.
  static QColor background(DiffLine::Kind kind);
  static QColor textColour(DiffLine::Kind kind);

 protected:
  void paintEvent(QPaintEvent* event) override;
  // A press on the diff is not a press on the window's background, so it does not move the window.
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::vector<DiffLine> lines_;
  std::vector<QString> texts_;
  int textWidth_ = 0;
};

}  // namespace tobrisk
