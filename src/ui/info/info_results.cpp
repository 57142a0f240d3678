/*
 * Moves a backend result into the tab's state, emptying the event's tables.
 */
#include "src/ui/info/info_results.h"

namespace vv {

void apply_result(InfoState& info, backend_events::HeroInfo& event) {
  info.game_data_error = std::move(event.game_data_error);
  // A failed load keeps the earlier tables; a result without an error has just cleared the stored
  // one.
  if (info.game_data_error) return;
  info.heroes = std::move(event.heroes);
  info.boon_levels = std::move(event.boon_levels);
  info.game_data_loaded = event.game_data_loaded;
  info.portraits_requested = false;
}

FollowUps handle(InfoState& info, FeaturePorts&, backend_events::HeroInfo& event) {
  apply_result(info, event);
  return {};
}

}  // namespace vv
