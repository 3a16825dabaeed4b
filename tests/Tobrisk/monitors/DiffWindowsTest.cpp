#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include "DiffTestRepo.h"
#include "ManualMainLoop.h"
#include "ScopedLanguage.h"
#include "monitors/DiffView.h"
#include "monitors/DiffWindows.h"
#include "settings/views/Palette.h"

namespace tobrisk {
namespace {

class DiffWindowsTest : public ::testing::Test {
 protected:
  DiffWindowsTest()
      : repo_({{"src/a.txt", "one\ntwo\n\nthree\n"}, {"b.txt", "b\n"}, {"pic.bin", "x"}}) {
    repo_.write("src/a.txt", "one\n2\n\nthree\n");
    repo_.write("b.txt", "bb\n");
    repo_.write("pic.bin", std::string("\0\1\2\3", 4));
    set_ = repo_.changeSet();
  }
  ~DiffWindowsTest() override { settleAll(); }

  DiffView& show(const ChangeSet& set, std::optional<std::string> file = std::nullopt) {
    windows_.show(set, file, "Claude · repo");
    DiffView* view = windows_.window(DiffWindows::key(set));
    EXPECT_NE(view, nullptr);
    return *view;
  }
  void settle(DiffView& view) {
    ASSERT_TRUE(loop_.runUntil([&] { return !view.model().busy(); }));
    QApplication::processEvents();
  }
  void settleAll() {
    for (const ChangeSet* set : {&set_}) {
      if (DiffView* view = windows_.window(DiffWindows::key(*set))) settle(*view);
    }
  }
  const DiffFileRow* rowOf(DiffView& view, const std::string& path) {
    for (const DiffFileRow* row : view.fileRows())
      if (row->file().path == path) return row;
    return nullptr;
  }

  test::ScopedLanguage english_{AppLanguage::en};
  test::ManualMainLoop loop_;
  test::DiffTestRepo repo_;
  ChangeSet set_;
  DiffWindows windows_{loop_, DiffModel::Options{Shell::searchFolders()}};
};

TEST_F(DiffWindowsTest, OpensACentredDarkWindowWithOneRowPerFileAndTheFirstSelected) {
  DiffView& view = show(set_);
  EXPECT_TRUE(view.isVisible());
  EXPECT_EQ(view.windowTitle(), QString("Tobrisk · repo"));
  EXPECT_EQ(view.size(), QSize(DiffView::initialWidth, DiffView::initialHeight));
  EXPECT_EQ(view.minimumSize(), QSize(720, 420));
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QPoint centre = screen->availableGeometry().center();
    EXPECT_LE((view.frameGeometry().center() - centre).manhattanLength(), 1);
  }
  view.resize(300, 200);
  EXPECT_GE(view.width(), 720);
  EXPECT_GE(view.height(), 420);

  ASSERT_EQ(view.fileRows().size(), set_.files.size());
  for (std::size_t i = 0; i < set_.files.size(); ++i)
    EXPECT_EQ(view.fileRows()[i]->file().path, set_.files[i].path);
  EXPECT_EQ(view.model().selected(), set_.files.front().path);
  EXPECT_TRUE(view.fileRows().front()->isSelectedFile());
  // A row with a folder is taller than one without.
  EXPECT_GT(rowOf(view, "src/a.txt")->sizeHint().height(),
            rowOf(view, "b.txt")->sizeHint().height());

  settle(view);
  EXPECT_EQ(view.linesView().rowCount(), static_cast<int>(view.model().lines().size()));
  EXPECT_GT(view.linesView().rowCount(), 0);
}

TEST_F(DiffWindowsTest, ClickingAFileSelectsItAndShowsItsLines) {
  DiffView& view = show(set_, "b.txt");
  settle(view);
  const DiffFileRow* a = rowOf(view, "src/a.txt");
  const_cast<DiffFileRow*>(a)->click();
  EXPECT_EQ(view.model().selected(), "src/a.txt");
  EXPECT_TRUE(a->isSelectedFile());
  EXPECT_FALSE(rowOf(view, "b.txt")->isSelectedFile());
  settle(view);
  DiffLinesView& lines = view.linesView();
  const auto& model = view.model().lines();
  ASSERT_EQ(lines.rowCount(), static_cast<int>(model.size()));
  // The empty line keeps a row of normal height, and the view is tall enough for every row.
  EXPECT_EQ(lines.rowRect(3).height(), lines.rowRect(0).height());
  EXPECT_GE(lines.height(), lines.rowRect(lines.rowCount() - 1).bottom());
  EXPECT_GE(lines.width(), view.linesArea().viewport()->width());

  // Added, removed and hunk rows get their fills; context rows are left clear.
  view.linesView().resize(lines.sizeHint().expandedTo(QSize(400, 0)));
  QImage image(lines.size(), QImage::Format_ARGB32);
  image.fill(Qt::black);
  lines.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  for (int row = 0; row < lines.rowCount(); ++row) {
    SCOPED_TRACE(row);
    const QColor pixel = image.pixelColor(2, lines.rowRect(row).center().y());
    switch (model[static_cast<std::size_t>(row)].kind) {
      case DiffLine::Kind::added:
        EXPECT_GT(pixel.green(), pixel.red());
        break;
      case DiffLine::Kind::removed:
        EXPECT_GT(pixel.red(), pixel.green());
        break;
      case DiffLine::Kind::hunk:
        EXPECT_GT(pixel.blue(), pixel.red());
        break;
      default:
        EXPECT_EQ(pixel, QColor(Qt::black));
    }
  }
}

TEST_F(DiffWindowsTest, ShowingAVisibleSetReusesItsWindow) {
  DiffView& view = show(set_);
  settle(view);
  // Without a file the selection stays; with one it moves there, in the same window.
  EXPECT_EQ(&show(set_), &view);
  EXPECT_EQ(view.model().selected(), set_.files.front().path);
  EXPECT_EQ(&show(set_, "b.txt"), &view);
  EXPECT_EQ(view.model().selected(), "b.txt");
  settle(view);
  // Another set with the same two trees shares the window and keeps showing the first set.
  ChangeSet twin = set_;
  twin.repo = "/elsewhere/other";
  twin.files.resize(1);
  EXPECT_EQ(&show(twin), &view);
  EXPECT_EQ(view.model().set(), set_);
  EXPECT_EQ(windows_.count(), 1u);
}

TEST_F(DiffWindowsTest, ClosingHidesAndTheNextShowMakesAFreshWindow) {
  DiffView& first = show(set_, "b.txt");
  settle(first);
  first.close();
  EXPECT_FALSE(first.isVisible());
  EXPECT_EQ(windows_.window(DiffWindows::key(set_)), &first);

  DiffView& second = show(set_);
  EXPECT_TRUE(second.isVisible());
  EXPECT_EQ(second.model().selected(), set_.files.front().path);
  EXPECT_FALSE(second.model().isCached("b.txt"));
  EXPECT_EQ(windows_.count(), 1u);
  settle(second);
  second.close();
  DiffView& third = show(set_, "src/a.txt");
  EXPECT_EQ(third.model().selected(), "src/a.txt");
}

TEST_F(DiffWindowsTest, ASetWithoutFilesOpensEmpty) {
  const ChangeSet empty{set_.repo, set_.base, set_.base, {}};
  DiffView& view = show(empty);
  EXPECT_TRUE(view.fileRows().empty());
  EXPECT_EQ(view.model().selected(), "");
  EXPECT_EQ(view.linesView().rowCount(), 0);
  EXPECT_FALSE(view.model().busy());
}

TEST_F(DiffWindowsTest, BinaryFilesAreLabelledAndShowTheBinaryNote) {
  DiffView& view = show(set_, "pic.bin");
  ASSERT_TRUE(rowOf(view, "pic.bin")->file().isBinary);
  settle(view);
  ASSERT_EQ(view.model().lines().size(), 1u);
  EXPECT_EQ(view.model().lines()[0].text, "Binary file");
}

}  // namespace
}  // namespace tobrisk
