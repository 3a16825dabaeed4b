#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>

namespace tobrisk {

// The status item's mark: the island's window-with-top-third symbol, `size` pixels square on a
// transparent ground, filled with `color` and, when `outline` has any alpha, ringed with it.
QImage menuBarIconImage(int size, const QColor& color, const QColor& outline = Qt::transparent);

// The mark as trays get it: white ringed in dark grey, which reads on light and dark trays alike
// (an XEmbed tray draws it as it is); flagged as a mask, so a tray that tints icons to its own
// text colour may do so.
QIcon menuBarIcon();

}  // namespace tobrisk
