/*
 * Asks the backend for the hero tables at most once per state: the first call sets the flag and
 * the time before sending, and later calls return without touching either.
 */
#include "src/ui/info/info_actions.h"

namespace vv {

void send_hero_info_request(InfoState& info, std::chrono::steady_clock::time_point now,
                            const std::optional<std::filesystem::path>& game_dir,
                            const std::optional<std::filesystem::path>& s2v_cli,
                            const std::map<uint32_t, HeroAsset>& hero_assets, const Sender<BackendCommand>& commands) {
  if (info.info_requested) return;
  info.info_requested = true;
  info.requested_at = now;
  (void)commands.send(commands::LoadHeroInfo{game_dir, s2v_cli, hero_assets});
}

}  // namespace vv
