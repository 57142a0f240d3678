/*
 * Walks the application state and asks for the pictures its views can draw, then looks after those
 * that failed. The requests go out in a fixed sequence, from the avatar and the hideout hero down
 * to the roster statistics, and nothing the calls return is kept. The retry step runs separately
 * and turns the next due time into a timed repaint of the window.
 */
#include "src/main/texture_cache.h"

#include <fmt/format.h>

#include "src/studio/tool_locations.h"
#include "src/ui/live_match/live_match_pictures.h"
#include "src/ui/replays/replay_pictures.h"

namespace vv {

void request_missing_images(AppState& state, const platform::Environment& env) {
  const FeaturePorts ports = state.ports();
  // 1. avatar
  if (state.history.profile.avatar_url)
    request_image_download(ports, fmt::format("avatar_{}", state.history.profile.account_id),
                           *state.history.profile.avatar_url, env);
  // 2. hideout hero, else the favourite
  if (state.hideout.hideout_hero)
    hero_image_texture(ports, *state.hideout.hideout_hero, env);
  else if (state.history.profile.favorite_hero_id)
    hero_image_texture(ports, *state.history.profile.favorite_hero_id, env);
  // 3. selectable heroes
  for (const auto& [id, hero] : state.catalog.hero_assets)
    if (!hero.disabled && (hero.player_selectable || hero.models.contains("hero_select")))
      hero_image_texture(ports, id, env);
  // 4. recent matches
  for (const auto& m : state.history.profile.recent_matches) hero_image_texture(ports, m.hero_id, env);
  // 5. replay library players
  request_pictures(ports, library_pictures(state.replays.view), env);
  // 6. own rank
  rank_badge_texture(ports, state.history.profile.rank_tier, state.history.profile.rank_subrank, env);
  // 7. history end items
  for (const auto& [match, items] : state.hideout.match_items)
    for (uint32_t item : items) item_image_texture(ports, item, env);
  // 8. history row rosters
  for (const auto& [match, extra] : state.hideout.match_row_extras) {
    // A player with hero id 0 is passed over in both teams, so no picture is asked for under that
    // id.
    for (const auto& p : extra.friendly)
      if (p.hero_id != 0) hero_image_texture(ports, p.hero_id, env);
    for (const auto& p : extra.enemy)
      if (p.hero_id != 0) hero_image_texture(ports, p.hero_id, env);
  }
  // 9, 10. roster items, live then post-match, and live roster heroes
  request_pictures(ports, roster_pictures(state.live_match), env);
  // 11. replay batch, with the settings' game folder and the tool as last detected
  ReplayAssetSources sources{std::nullopt, s2v_cli_for_jobs(state.tools.s2v_cli_location, state.settings.s2v_cli_path)};
  // Without this setting the game folder stays nullopt and the batch gets the tool location alone.
  if (state.settings.deadlock_dir) sources.game_dir = Path(*state.settings.deadlock_dir);
  // The catalogue goes as a pointer into the state, null while there is none.
  request_replay_image_batch(state.replays.view, ports, state.active_view == kViewReplays,
                             state.builds.catalog ? &*state.builds.catalog : nullptr, sources);
  // 12. roster statistics
  request_pictures(ports, roster_stats_pictures(state.live_match), env);
}

void retry_failed_images(AppState& state, platform::GuiContext& gui, std::chrono::steady_clock::time_point now,
                         const platform::Environment& env) {
  // Resolves to the overload that takes the feature ports, so this is not a recursion.
  const ImageRetryStep step = retry_failed_images(state.ports(), now, env);
  // A due time already past gives a delay of zero, not a negative one. The rest is rounded up to
  // whole milliseconds: 1.2 ms becomes 2 ms, where cutting it to 1 ms would wake the window before
  // the retry is due.
  if (step.next_due)
    gui.request_repaint_after(std::chrono::ceil<std::chrono::milliseconds>(std::max(*step.next_due - now,
                                                                                     std::chrono::steady_clock::duration(0))));
}

}  // namespace vv
