// The roster players' statistics the window asks the backend for.
#include <vector>

#include "src/api/roster_profiles.h"
#include "src/main/pump_seams.h"

namespace vv {

// Once per key: keys already held or already asked for are left out; one command for the rest.
void request_average_badges(AppState& state) {
  if (state.live_match.live_state.phase <= LivePhase::Matchmaking) return;
  std::vector<RosterProfileKey> keys;
  for (const auto* side : {&state.live_match.live_state.friendly, &state.live_match.live_state.enemy}) {
    for (const RosterEntry& row : *side) {
      const auto key = roster_profile_key(row);
      if (!key || state.live_match.roster_player_stats.contains(*key) || state.live_match.roster_stats_requested.contains(*key)) continue;
      state.live_match.roster_stats_requested.insert(*key);
      keys.push_back(*key);
    }
  }
  if (!keys.empty()) state.backend.send(commands::FetchAverageBadges{std::move(keys)});
}

}  // namespace vv
