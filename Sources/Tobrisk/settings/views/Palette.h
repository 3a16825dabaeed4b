#pragma once

#include <QColor>

// The fixed colours of the settings window, its controls and the diff window. Each is made on its
// first use and the same value is returned afterwards. Main thread only.
namespace tobrisk::Palette {

const QColor& window();    // settings and diff window background
const QColor& sidebar();   // settings sidebar, the diff window's file column
const QColor& card();      // card fill
const QColor& hairline();  // card borders, dividers, the sidebar's edge
const QColor& edge();      // border of the settings window
const QColor& selected();  // selected sidebar row or diff file
const QColor& hovered();   // hovered sidebar row or button
const QColor& switchOn();  // a switch that is on; added lines and counts
const QColor& danger();    // removed lines and counts; warning accents

}  // namespace tobrisk::Palette
