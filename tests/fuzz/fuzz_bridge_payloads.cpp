// Bridge-script payloads: the JSON after a bridge tag, read as the live and the roster payload;
// whatever reads must keep within the size limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/log_watcher/bridge_payloads.h"
#include "src/log_watcher/console_events.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto live = vv::deserialize_raw_live_payload(text)) {
    if (live->players.size() > vv::kMaxLivePlayers) std::abort();
    for (const auto& p : live->players)
      if (p.it.size() > vv::kMaxPlayerItems) std::abort();
  }
  if (auto roster = vv::deserialize_raw_roster_payload(text)) {
    if (roster->teams.size() > vv::kMaxRosterTeams) std::abort();
    for (const auto& t : roster->teams)
      if (t.players.size() > vv::kMaxRosterTeamPlayers) std::abort();
    (void)vv::roster_players_by_name(*roster);
  }
  return 0;
}
