#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>
#include <algorithm>

#include "ManualMainLoop.h"
#include "monitors/ClipboardMonitor.h"
#include "platform/Clipboard.h"

namespace tobrisk {
namespace {

bool offers(const std::vector<std::string>& types, const std::string& type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// The offscreen platform keeps a clipboard inside the process; skip where the platform has none.
class QtClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
      GTEST_SKIP() << "no Qt GUI application";
    board_.setText("probe");
    if (board_.text() != "probe") GTEST_SKIP() << "this Qt platform keeps no clipboard";
  }
  void TearDown() override {
    if (QGuiApplication::clipboard() != nullptr) QGuiApplication::clipboard()->clear();
  }

  QtClipboard board_;
};

TEST_F(QtClipboardTest, CountsEveryWriteAndReadsItsTextTypesAndBytes) {
  const std::int64_t before = board_.changeCount();
  EXPECT_EQ(board_.setText("caf\u00e9 {}"), before + 1);
  // On X11 the server's notice of the new owner comes later; it must not count a second time.
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
  EXPECT_EQ(board_.changeCount(), before + 1);
  EXPECT_EQ(board_.text(), "caf\u00e9 {}");
  EXPECT_TRUE(offers(board_.types(), "text/plain"));
  EXPECT_TRUE(ClipboardMonitor::isPlainText(board_));

  // Another program's password manager copy, as Qt hands it over.
  auto content = new QMimeData;
  content->setText("hunter2hunter2");
  content->setData("x-kde-passwordManagerHint", "secret");
  QGuiApplication::clipboard()->setMimeData(content, QClipboard::Clipboard);
  EXPECT_EQ(board_.changeCount(), before + 2);
  EXPECT_EQ(board_.data("x-kde-passwordManagerHint"), "secret");
  EXPECT_EQ(board_.data("image/png"), std::nullopt);
  EXPECT_FALSE(ClipboardMonitor::isPlainText(board_));

  QGuiApplication::clipboard()->setMimeData(new QMimeData, QClipboard::Clipboard);
  EXPECT_EQ(board_.text(), std::nullopt);
  EXPECT_FALSE(ClipboardMonitor::isPlainText(board_));
}

TEST_F(QtClipboardTest, SelectingTextIsNoChange) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard->supportsSelection()) GTEST_SKIP() << "this platform has no selection";
  const std::int64_t before = board_.changeCount();
  clipboard->setText("selected", QClipboard::Selection);
  EXPECT_EQ(board_.changeCount(), before);
  EXPECT_EQ(board_.text(), "probe");
}

TEST_F(QtClipboardTest, MonitorOffersACopyAndNotItsOwnCopyBack) {
  test::ManualMainLoop loop;
  ClipboardMonitor monitor(loop, [](std::function<void()> job) { job(); });
  monitor.configure(true, board_);
  QGuiApplication::clipboard()->setText("#336699");
  loop.advance(ClipboardMonitor::pollInterval);
  ASSERT_TRUE(monitor.card());
  ASSERT_EQ(monitor.result(), "#336699");

  const std::int64_t count = board_.setText(*monitor.result());
  monitor.ownCount = count;
  monitor.seenCount = count;
  monitor.clear();
  loop.advance(ClipboardMonitor::repeatWindow + 1);
  EXPECT_FALSE(monitor.card());
}

}  // namespace
}  // namespace tobrisk
