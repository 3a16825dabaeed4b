#include "island/TitleSpace.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tobrisk::TitleSpace {

double updateNotesHeight(std::string_view text) {
  double lines = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    double width = 0;
    // Scalars decoded from UTF-8; a broken byte counts as one narrow scalar.
    for (std::size_t i = 0; i < line.size();) {
      const unsigned char b = static_cast<unsigned char>(line[i]);
      std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
      if (i + n > line.size()) n = 1;
      char32_t scalar = b;
      if (n > 1) {
        scalar = b & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) scalar = (scalar << 6) | (static_cast<unsigned char>(line[i + k]) & 0x3F);
      }
      width += scalar > 0x2E80 ? 12.4 : 6.9;
      i += n;
    }
    lines += std::max(1.0, std::ceil(width / 358));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::min(lines * 15.5 + 2, 250.0);
}

double updateContentHeight(bool hasDetail, const std::optional<std::string>& notes, bool progress) {
  double height = hasDetail ? 43 : 24;
  if (notes && !notes->empty()) height += updateNotesHeight(*notes) + 5;
  if (progress) height += 13;
  return height + 5 + 26 + 12;
}

IslandMetrics apply(IslandMetrics metrics, const IslandItem* primary, const Detail& detail,
                    const std::function<double(std::string_view)>& wingForTitle) {
  const std::optional<std::string> title = primary ? primary->record.title : std::nullopt;
  const double titleHeight = title ? titleLine : 0;
  const bool isUpdate = primary && primary->record.source == Source::update;
  double extra = 0;
  if (isUpdate && detail.updateHeight) extra = *detail.updateHeight - baseDetail - titleHeight;
  if (primary) {
    // A question's or a change summary's pane replaces the update's.
    if (detail.questionHeight) {
      extra = *detail.questionHeight - baseDetail - titleHeight;
    } else if (detail.changedFiles) {
      const double rows = static_cast<double>(std::min(*detail.changedFiles, maxChangeRows));
      extra = rows * changeRow - changeBase - titleHeight;
    }
  }
  double wing = 0;
  if (metrics.hasNotch && title && wingForTitle) wing = wingForTitle(*title);
  metrics.titleWing = isUpdate ? wing + updateWing : wing;
  metrics.titleHeight = titleHeight;
  metrics.extraHeight = extra;
  return metrics;
}

}  // namespace tobrisk::TitleSpace
