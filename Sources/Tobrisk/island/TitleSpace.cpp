#include "island/TitleSpace.h"

#include <algorithm>
#include <string>

namespace tobrisk::TitleSpace {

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
