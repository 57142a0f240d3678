#include "src/main/texture_cache.h"

#include <fmt/format.h>

#include <array>

#include "src/net/endpoints.h"
#include "src/core/text.h"
#include "src/ui/replays/replay_image_batch.h"
#include "src/records/asset_records.h"

namespace vv {
namespace {

bool blank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return false;
  return true;
}

}  // namespace

bool image_key_tracked(const AppState& state, std::string_view key) {
  const std::string k(key);
  return state.images.textures.contains(k) || state.images.pending_images.contains(k) || state.images.failed_images.contains(k);
}

void request_image_download(AppState& state, const std::string& key, const std::string& url,
                            const platform::Environment& env) {
  if (blank(url)) return;
  if (image_key_tracked(state, key)) return;
  if (!endpoints::image_url_allowed(url, env)) {
    state.images.failed_images.insert(key);
    return;
  }
  state.images.pending_images.insert(key);
  state.backend.send(commands::DownloadImage{key, url});
}

void hero_image_texture(AppState& state, uint32_t hero_id, const platform::Environment& env) {
  const std::string key = hero_texture_key(hero_id);
  if (image_key_tracked(state, key)) return;
  auto it = state.catalog.hero_assets.find(hero_id);
  if (it == state.catalog.hero_assets.end()) return;
  auto url = hero_icon_source(it->second.images);
  if (!url) return;
  request_image_download(state, key, *url, env);
}

void item_image_texture(AppState& state, uint32_t item_id, const platform::Environment& env) {
  const std::string key = item_texture_key(item_id);
  if (image_key_tracked(state, key)) return;
  auto it = state.catalog.item_assets.find(item_id);
  if (it == state.catalog.item_assets.end()) return;
  if (auto url = item_icon_source(it->second)) request_image_download(state, key, *url, env);
}

void rank_badge_texture(AppState& state, uint32_t tier, uint32_t subrank, const platform::Environment& env) {
  const std::string key = rank_texture_key(tier, subrank);
  if (image_key_tracked(state, key)) return;
  auto it = state.catalog.rank_assets.find(tier);
  if (it == state.catalog.rank_assets.end()) return;
  if (auto url = rank_badge_source(it->second, subrank)) request_image_download(state, key, *url, env);
}

void request_replay_library_hero_images(AppState& state, const platform::Environment& env) {
  for (const auto& entry : state.replays.view.library_entries)
    for (const auto& p : entry.players) hero_image_texture(state, p.hero_id, env);
}

void request_post_match_roster_items(AppState& state, const platform::Environment& env) {
  if (!state.live_match.post_match_view) return;
  const LogWatcherState& view = state.live_match.post_match_view->state;
  for (const auto* team : {&view.friendly, &view.enemy})
    for (const auto& p : *team)
      for (uint32_t item : p.item_ids) item_image_texture(state, item, env);
}
namespace {

// What one roster player's statistics show: the current badge, the present peak badges, and
// the heroes of the per-hero and match lists.
void roster_stats_image_request(AppState& state, const RosterPlayerProfile& stats, const platform::Environment& env) {
  rank_badge_texture(state, stats.rank_tier, stats.rank_subrank, env);
  for (const auto* peak : {&stats.season1_rank, &stats.pre_mm_rank})
    if (*peak) rank_badge_texture(state, (*peak)->tier, (*peak)->subrank, env);
  for (const auto& hero : stats.top_heroes) hero_image_texture(state, hero.hero_id, env);
  for (const auto& match : stats.recent_matches) hero_image_texture(state, match.hero_id, env);
}

}  // namespace

void request_roster_stats_images(AppState& state, const platform::Environment& env) {
  for (const auto& [key, stats] : state.live_match.roster_player_stats) roster_stats_image_request(state, stats, env);
}

// Built while a replay is open or the Replays tab shows; every key sent is pending until its
// answer. A closed channel drops the job and its keys stay pending.
void request_replay_image_batch(AppState& state) {
  const ReplayTimeline* timeline = state.replays.view.timeline.get();
  if (!timeline && state.active_view != kViewReplays) return;
  std::vector<ReplayImageRequest> requests = build_replay_image_batch(ReplayImageSources{
      timeline, state.catalog.hero_assets, state.catalog.item_assets, state.builds.catalog ? &*state.builds.catalog : nullptr,
      [&state](const std::string& key) { return image_key_tracked(state, key); }});
  if (requests.empty()) return;
  for (const auto& r : requests) state.images.pending_images.insert(r.key);
  std::optional<Path> game_dir;
  if (state.settings.deadlock_dir) game_dir = Path(*state.settings.deadlock_dir);
  state.backend.send(commands::ReplayAssetJob{
      replay_jobs::LoadMinimapImages{std::move(requests), std::move(game_dir), state.tools.s2v_cli_location}});
}

void request_missing_images(AppState& state, const platform::Environment& env) {
  // 1. avatar
  if (state.history.profile.avatar_url)
    request_image_download(state, fmt::format("avatar_{}", state.history.profile.account_id),
                           *state.history.profile.avatar_url, env);
  // 2. hideout hero, else the favourite
  if (state.hideout.hideout_hero)
    hero_image_texture(state, *state.hideout.hideout_hero, env);
  else if (state.history.profile.favorite_hero_id)
    hero_image_texture(state, *state.history.profile.favorite_hero_id, env);
  // 3. selectable heroes
  for (const auto& [id, hero] : state.catalog.hero_assets)
    if (!hero.disabled && (hero.player_selectable || hero.models.contains("hero_select")))
      hero_image_texture(state, id, env);
  // 4. recent matches
  for (const auto& m : state.history.profile.recent_matches) hero_image_texture(state, m.hero_id, env);
  // 5. replay library players
  request_replay_library_hero_images(state, env);
  // 6. own rank
  rank_badge_texture(state, state.history.profile.rank_tier, state.history.profile.rank_subrank, env);
  // 7. history end items
  for (const auto& [match, items] : state.hideout.match_items)
    for (uint32_t item : items) item_image_texture(state, item, env);
  // 8. history row rosters
  for (const auto& [match, extra] : state.hideout.match_row_extras) {
    for (const auto& p : extra.friendly)
      if (p.hero_id != 0) hero_image_texture(state, p.hero_id, env);
    for (const auto& p : extra.enemy)
      if (p.hero_id != 0) hero_image_texture(state, p.hero_id, env);
  }
  // 9. roster items, live then post-match
  for (const auto* team : {&state.live_match.live_state.friendly, &state.live_match.live_state.enemy})
    for (const auto& p : *team)
      for (uint32_t item : p.item_ids) item_image_texture(state, item, env);
  request_post_match_roster_items(state, env);
  // 10. live roster heroes
  for (const auto* team : {&state.live_match.live_state.friendly, &state.live_match.live_state.enemy})
    for (const auto& p : *team)
      if (p.hero_id) hero_image_texture(state, *p.hero_id, env);
  // 11. replay batch
  request_replay_image_batch(state);
  // 12. roster statistics
  request_roster_stats_images(state, env);
}

void mark_image_failed(AppState& state, const std::string& key) {
  state.images.pending_images.erase(key);
  state.images.failed_images.insert(key);
}

void store_decoded_image(AppState& state, platform::GuiContext& gui, DecodedImage image, uint32_t max_side) {
  std::string key = std::move(image.texture_key);
  const uint64_t expected = uint64_t(image.width) * uint64_t(image.height) * 4u;
  if (image.width == 0 || image.height == 0 || image.width > max_side || image.height > max_side ||
      image.rgba.size() != expected) {
    mark_image_failed(state, key);
    return;
  }
  state.images.pending_images.erase(key);
  state.images.failed_images.erase(key);
  platform::RgbaImage pixels{image.width, image.height, std::move(image.rgba)};
  auto texture = gui.create_texture(key, pixels);
  if (!texture) {
    state.images.failed_images.insert(key);
    return;
  }
  auto it = state.images.textures.find(key);
  if (it != state.images.textures.end()) {
    const platform::TextureHandle old = it->second;
    it->second = *texture;
    if (old.valid() && old != *texture) gui.release_texture(old);
  } else {
    state.images.textures.emplace(std::move(key), *texture);
  }
}

}  // namespace vv
