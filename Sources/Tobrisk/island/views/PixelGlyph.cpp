#include "island/views/PixelGlyph.h"

#include <algorithm>

namespace tobrisk {

QPainterPath PixelSquares::path(const QRectF& rect) const {
  const double u = std::min(rect.width(), rect.height()) / 32;
  QPainterPath result;
  result.setFillRule(Qt::WindingFill);
  for (const QPointF& pixel : pixels)
    result.addRect(rect.left() + u * (pixel.x() - 2.5), rect.top() + u * (pixel.y() - 2.5), 5 * u,
                   5 * u);
  return result;
}

std::vector<QPointF> PixelGlyph::bitmap(std::span<const std::string_view> rows) {
  std::vector<QPointF> centres;
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      if (rows[r][c] == '1')
        centres.emplace_back(4.0 * static_cast<double>(c) + 2, 4.0 * static_cast<double>(r) + 2);
  return centres;
}

std::vector<QPointF> PixelGlyph::pixels(Kind kind) {
  using Rows = std::array<std::string_view, 8>;
  // The question mark and the tick sit one unit off the bitmap grid, as drawn.
  switch (kind) {
    case Kind::permission:
      return {{7, 7},   {7, 11}, {11, 3},  {15, 3}, {15, 19},
              {15, 27}, {19, 3}, {19, 15}, {23, 7}, {23, 11}};
    case Kind::check:
      return {{5, 15}, {9, 19}, {13, 23}, {17, 19}, {21, 15}, {25, 11}, {29, 7}};
    case Kind::failed: {
      static constexpr Rows rows = {"00011000", "00011000", "00011000", "00011000",
                                    "00011000", "00000000", "00011000", "00011000"};
      return bitmap(rows);
    }
    case Kind::compacting: {
      static constexpr Rows rows = {"11000011", "01100110", "00111100", "00011000",
                                    "00011000", "00111100", "01100110", "11000011"};
      return bitmap(rows);
    }
    case Kind::stale: {
      static constexpr Rows rows = {"00111110", "00000100", "00001000", "00010000",
                                    "00111110", "00000000", "00000000", "00000000"};
      return bitmap(rows);
    }
    case Kind::update: {
      static constexpr Rows rows = {"00011000", "00111100", "01111110", "00011000",
                                    "00011000", "00011000", "00011000", "00000000"};
      return bitmap(rows);
    }
    case Kind::locked: {
      static constexpr Rows rows = {"00111100", "01000010", "01000010", "11111111",
                                    "11111111", "11100111", "11100111", "11111111"};
      return bitmap(rows);
    }
    case Kind::changes: {
      static constexpr Rows rows = {"00100000", "01110000", "00100000", "00000000",
                                    "00000000", "00001110", "00000000", "00000000"};
      return bitmap(rows);
    }
    case Kind::usage: {
      static constexpr Rows rows = {"00011000", "11111111", "10000001", "10111001",
                                    "10111001", "10111001", "10000001", "11111111"};
      return bitmap(rows);
    }
    case Kind::info: {
      static constexpr Rows rows = {"00011000", "00000000", "00111000", "00011000",
                                    "00011000", "00011000", "00111100", "00000000"};
      return bitmap(rows);
    }
  }
  return {};
}

void PixelGlyph::paint(QPainter& painter, const QPointF& origin) const {
  const QPainterPath path = PixelSquares{pixels(kind)}.path(QRectF(origin, QSizeF(size, size)));
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.fillPath(path, color);
  painter.restore();
}

}  // namespace tobrisk
