#pragma once

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <array>
#include <span>
#include <string_view>
#include <vector>

namespace tobrisk {

// Squares of 5 units round pixel centres in a 32 × 32 grid; centres lie 4 units apart, so
// neighbours overlap by one unit and show no seam.
struct PixelSquares {
  std::vector<QPointF> pixels;

  // The grid scaled by min(width, height) / 32 from the rectangle's top-left corner; non-zero
  // fill.
  QPainterPath path(const QRectF& rect) const;
};

// The pixel mark of a session state or card kind.
struct PixelGlyph {
  enum class Kind {
    permission,
    check,
    failed,
    compacting,
    stale,
    update,
    locked,
    changes,
    usage,
    info,
  };

  Kind kind = Kind::info;
  double size = 16;  // side of the square frame
  QColor color;

  // The kind's pixel centres in the 32-unit grid.
  static std::vector<QPointF> pixels(Kind kind);
  // An 8 × 8 bitmap, top row first: the "1" at column c of row r becomes (4c + 2, 4r + 2).
  static std::vector<QPointF> bitmap(std::span<const std::string_view> rows);

  // Draws into the size × size frame whose top-left corner is `origin`.
  void paint(QPainter& painter, const QPointF& origin) const;
};

inline constexpr std::array<PixelGlyph::Kind, 10> allPixelGlyphKinds = {
    PixelGlyph::Kind::permission, PixelGlyph::Kind::check,   PixelGlyph::Kind::failed,
    PixelGlyph::Kind::compacting, PixelGlyph::Kind::stale,   PixelGlyph::Kind::update,
    PixelGlyph::Kind::locked,     PixelGlyph::Kind::changes, PixelGlyph::Kind::usage,
    PixelGlyph::Kind::info};

}  // namespace tobrisk
