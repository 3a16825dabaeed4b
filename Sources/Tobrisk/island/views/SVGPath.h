#pragma once

#include <QPainterPath>
#include <string_view>

// Reads SVG path data (the d attribute of a path element) into a painter path: every command,
// absolute and relative, smooth curves included; elliptical arcs become cubic curves.
namespace tobrisk::SVGPath {

// Never fails: at the first thing it cannot read it stops and returns the path built so far, so a
// command with missing numbers adds nothing. Numbers beyond the range of a double also stop it.
QPainterPath parse(std::string_view text);

}  // namespace tobrisk::SVGPath
