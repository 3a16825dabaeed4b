#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>

namespace tobrisk {

// The status item's mark: the island's window-with-top-third symbol, in one colour on a
// transparent ground, `size` pixels square.
QImage menuBarIconImage(int size, const QColor& color);

// The mark at the sizes trays ask for, flagged as a mask so a tray that tints icons may do so.
QIcon menuBarIcon(const QColor& color);

}  // namespace tobrisk
