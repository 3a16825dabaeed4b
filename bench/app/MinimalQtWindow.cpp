// The yardstick of the app's start-up: the smallest Qt 6 widget program that shows a window, built
// with the same flags. It runs until it is ended.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(640, 440);
  window.show();
  return QApplication::exec();
}
