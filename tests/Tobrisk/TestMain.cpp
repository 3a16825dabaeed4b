// The app tests' entry: Qt needs its application object, and without a display it must be told to
// draw offscreen (test discovery runs this binary without ctest's environment).

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <QApplication>

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::signal(SIGPIPE, SIG_IGN);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
