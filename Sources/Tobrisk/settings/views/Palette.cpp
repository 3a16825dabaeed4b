#include "settings/views/Palette.h"

namespace tobrisk::Palette {
namespace {

QColor opaque(double red, double green, double blue) { return QColor::fromRgbF(red, green, blue); }
QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, opacity); }

}  // namespace

const QColor& window() {
  static const QColor colour = opaque(0.055, 0.055, 0.063);
  return colour;
}
const QColor& sidebar() {
  static const QColor colour = opaque(0.086, 0.086, 0.094);
  return colour;
}
const QColor& card() {
  static const QColor colour = white(0.045);
  return colour;
}
const QColor& hairline() {
  static const QColor colour = white(0.07);
  return colour;
}
const QColor& edge() {
  static const QColor colour = white(0.09);
  return colour;
}
const QColor& selected() {
  static const QColor colour = white(0.1);
  return colour;
}
const QColor& hovered() {
  static const QColor colour = white(0.05);
  return colour;
}
const QColor& switchOn() {
  static const QColor colour = opaque(0.2, 214.0 / 255.0, 0.4);
  return colour;
}
const QColor& danger() {
  static const QColor colour = opaque(181.0 / 255.0, 0.2, 0.2);
  return colour;
}

}  // namespace tobrisk::Palette
