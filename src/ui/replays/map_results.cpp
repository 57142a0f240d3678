#include "src/ui/replays/map_results.h"

#include <string>
#include <string_view>
#include <utility>

#include "src/replays/analytics/player_state_at.h"
#include "src/replays/map_tiles/atlas_folder.h"
#include "src/replays/viewport/gpu_records.h"
#include "src/replays/viewport/renderer_state.h"
#include "src/ui/replays/model/scene_build.h"

namespace vv {

namespace {

// The open replay's map under its atlas key; none without a replay: no map is baked before the
// replay tells which one it was played on.
std::optional<std::string> wanted_map(const ReplaysState& replays) {
  const ReplayTimeline* open = replays.view.timeline.get();
  if (!open) return std::nullopt;
  return map_atlas_key(open->map_name);
}

// A map drawn that is not `name` goes: the view draws no world until its own map arrives.
void forget_other_map(ReplaysState& replays, const std::string& name) {
  if (!replays.drawn_map_name || *replays.drawn_map_name == name) return;
  replays.drawn_map_name.reset();
  replays.map_ready = false;
  ReplayViewState& view = replays.view;
  view.map_atlas.reset();
  view.requested_tiles.clear();
  view.loaded_tiles.clear();
  view.failed_tiles.clear();
  view.tiles_recheck_requested = false;
  hand_over_map(view.viewport_renderer, MapUpload{});
}

// An answer of a bake asked for another map than the one wanted now, or of another game folder
// (one the setting left while its bake went on).
bool of_another_bake(const ReplaysState& replays, const std::string& map, const std::optional<Path>& install) {
  return !replays.requested_map_name || *replays.requested_map_name != map || replays.requested_map_install != install;
}

// A rebuild waiting for its map ends with the bake.
void end_rebuild(ReplaysState& replays, const AssetFailure* failure) {
  if (!replays.view.asset_rebuild || replays.view.asset_rebuild->phase != AssetRebuild::Phase::Baking) return;
  replays.view.asset_rebuild->phase = failure ? AssetRebuild::Phase::Failed : AssetRebuild::Phase::Done;
  if (failure) replays.view.asset_rebuild->bake_failure = *failure;
}

// Asks for the bake of `name` whatever is drawn or already under way; what is drawn stays.
void send_map_bake(ReplaysState& replays, const std::string& name, const ReplayAssetSources& sources,
                   const Sender<BackendCommand>& commands) {
  forget_other_map(replays, name);
  replays.requested_map_name = name;
  replays.requested_map_install = sources.game_dir;
  replays.map_baking = true;
  replays.view.map_bake_failure.reset();
  replays.view.map_bake_status.reset();
  replays.view.map_card_hidden = false;
  replays.view.bake_card_hidden = false;
  (void)commands.send(commands::ReplayAssetJob{replay_jobs::BakeMap{name, sources.game_dir, sources.s2v_cli}});
}

// The open replay's map unless that bake is done or under way; when it is done and `check_drawn`,
// the bake is asked with what is drawn (the game may have been updated since), which stays, and
// nothing is loaded again, while it is of the build now.
void ask_for_map(ReplaysState& replays, const ReplayAssetSources& sources, const Sender<BackendCommand>& commands,
                 bool check_drawn, bool after_failure = true) {
  const std::optional<std::string> name = wanted_map(replays);
  if (!name) return;
  if (!after_failure && replays.view.map_bake_failure && replays.requested_map_name == *name) return;
  if ((replays.map_ready || replays.map_baking) && replays.requested_map_name == *name) {
    if (check_drawn && replays.map_ready && !replays.map_baking && replays.view.map_atlas &&
        replays.drawn_map_name == *name) {
      replays.requested_map_install = sources.game_dir;
      (void)commands.send(commands::ReplayAssetJob{
          replay_jobs::BakeMap{*name, sources.game_dir, sources.s2v_cli, false, replays.view.map_atlas->dir}});
    }
    return;
  }
  replays.map_ready = false;
  send_map_bake(replays, *name, sources, commands);
}

}  // namespace

void retry_map_bake(ReplaysState& replays, const ReplayAssetSources& sources, const Sender<BackendCommand>& commands) {
  show_asset_cards(replays.view);
  const std::optional<std::string> name = wanted_map(replays);
  if (name && replays.view.map_bake_failure && !replays.map_baking) return send_map_bake(replays, *name, sources, commands);
  ask_for_map(replays, sources, commands, false);
}

std::optional<std::chrono::steady_clock::time_point> retry_map_when_room_returns(
    ReplaysState& replays, const ReplayAssetSources& sources, const Sender<BackendCommand>& commands,
    std::chrono::steady_clock::time_point now, const FreeRoom& free_room) {
  const RoomLook look =
      look_for_room(replays.map_room, replays.view.map_bake_failure, replays.map_baking, now, free_room);
  if (look.returned)
    if (const std::optional<std::string> name = wanted_map(replays)) send_map_bake(replays, *name, sources, commands);
  return look.next;
}

void follow_game_folder(ReplaysState& replays, const ReplayAssetSources& sources,
                        const Sender<BackendCommand>& commands) {
  if (!replays.requested_map_name || replays.requested_map_install == sources.game_dir) return;
  const std::optional<std::string> name = wanted_map(replays);
  if (!name) return;
  // What is drawn stays until the other install's map and models arrive.
  forget_replay_models(replays.view);
  replays.map_ready = false;
  send_map_bake(replays, *name, sources, commands);
}

void request_map_bake(ReplaysState& replays, const ReplayAssetSources& sources, const Sender<BackendCommand>& commands,
                      bool after_failure) {
  ask_for_map(replays, sources, commands, true, after_failure);
}

void apply_result(ReplaysState& replays, const Sender<BackendCommand>& commands, asset_events::MapBaked& event) {
  // A bake of a map asked for before (another replay's) is not drawn.
  if (of_another_bake(replays, event.map, event.deadlock_dir)) return;
  if (!event.atlas) {
    // The map drawn stays: it is of the game build now, or drawn while that build's is made.
    if (replays.drawn_map_name != event.map || !replays.view.map_atlas) return;
    replays.map_ready = true;
    replays.map_baking = event.stale;
    if (!event.stale) replays.view.map_bake_status.reset();
    return;
  }
  replays.drawn_map_name = event.map;
  replays.map_ready = true;
  // An atlas of another build is drawn while the bake goes on.
  replays.map_baking = event.stale;
  if (!event.stale) replays.view.map_bake_status.reset();
  replays.view.map_bake_failure.reset();
  if (!event.stale) end_rebuild(replays, nullptr);
  if (!event.stale) measure_asset_caches(commands);
  ReplayViewState& view = replays.view;
  view.requested_tiles.clear();
  view.loaded_tiles.clear();
  view.failed_tiles.clear();
  if (!event.stale) view.tiles_recheck_requested = false;
  if (event.atlas) {
    hand_over_map(view.viewport_renderer, map_upload_from_atlas(*event.atlas));
    view.map_atlas = std::move(*event.atlas);
  }
  request_map_tiles(replays, commands);
}

void apply_result(ReplaysState& replays, asset_events::MapBakeFailed& event) {
  if (of_another_bake(replays, event.map, event.deadlock_dir)) return;
  replays.map_baking = false;
  replays.view.map_bake_status.reset();
  end_rebuild(replays, &event.failure);
  replays.view.map_bake_failure = std::move(event.failure);
  replays.view.map_card_hidden = false;
}

bool start_asset_rebuild(ReplaysState& replays, const Sender<BackendCommand>& commands) {
  if (replays.view.asset_rebuild && (replays.view.asset_rebuild->phase == AssetRebuild::Phase::Clearing ||
                                replays.view.asset_rebuild->phase == AssetRebuild::Phase::Baking))
    return false;
  replays.view.asset_rebuild.emplace();
  // The caches go once no bake of the map asked for (or of the main map) runs.
  const std::string lock = wanted_map(replays).value_or(replays.requested_map_name.value_or(map_atlas_key({})));
  (void)commands.send(commands::ReplayAssetJob{replay_jobs::ClearAssetCaches{lock}});
  return true;
}

void apply_result(ReplaysState& replays, const ReplayAssetSources& sources, const Sender<BackendCommand>& commands,
                  asset_events::AssetCachesCleared& event) {
  if (!replays.view.asset_rebuild) replays.view.asset_rebuild.emplace();
  AssetRebuild& r = *replays.view.asset_rebuild;
  r.phase = AssetRebuild::Phase::Baking;
  r.files = event.files;
  r.bytes = event.bytes;
  r.clear_error = std::move(event.error);
  replays.view.storage_stats.asset_cache_files = 0;  // measured again once the map is made
  replays.view.storage_stats.asset_cache_bytes = 0;
  // The drawn map and models stay until their new ones arrive; without a replay there is no map
  // to bake and the rebuild ends here.
  if (const std::optional<std::string> name = wanted_map(replays)) send_map_bake(replays, *name, sources, commands);
  else r.phase = AssetRebuild::Phase::Done;
  forget_replay_models(replays.view);
}

void apply_result(ReplaysState& replays, asset_events::MapBakeProgress& event,
                  std::chrono::steady_clock::time_point now) {
  if (!replays.map_baking || of_another_bake(replays, event.map, event.deadlock_dir)) return;
  MapBakeStatus& s = replays.view.map_bake_status ? *replays.view.map_bake_status : replays.view.map_bake_status.emplace();
  if (s.step == 0) s.bake_started = now;
  s.step = event.step;
  s.steps = event.steps;
  s.text = std::move(event.text);
}

void apply_result(ReplaysState& replays, asset_events::AssetCachesMeasured& event) {
  replays.view.storage_stats.asset_cache_files = event.files;
  replays.view.storage_stats.asset_cache_bytes = event.bytes;
}

void measure_asset_caches(const Sender<BackendCommand>& commands) {
  (void)commands.send(commands::ReplayAssetJob{replay_jobs::MeasureAssetCaches{}});
}

void apply_result(ReplaysState& replays, const ReplayAssetSources& sources, const Sender<BackendCommand>& commands,
                  asset_events::MapTiles& event) {
  // A cell read from an atlas the view no longer draws (another build's) is dropped.
  if (!replays.view.map_atlas || replays.view.map_atlas->dir != event.atlas_dir) return;
  const TileCell cell{event.x, event.y};
  if (event.damaged) {
    replays.view.failed_tiles.insert(cell);
    if (replays.view.tiles_recheck_requested || !replays.requested_map_name) return;
    replays.view.tiles_recheck_requested = true;
    replays.map_baking = true;
    replays.requested_map_install = sources.game_dir;
    replays.view.map_bake_status.reset();
    (void)commands.send(commands::ReplayAssetJob{
        replay_jobs::BakeMap{*replays.requested_map_name, sources.game_dir, sources.s2v_cli, true}});
    return;
  }
  replays.view.loaded_tiles.insert(cell);
  hand_over_tile(replays.view.viewport_renderer, PendingTile{cell, std::move(event.meshes)});
}

void request_map_tiles(ReplaysState& replays, const Sender<BackendCommand>& commands) {
  ReplayViewState& view = replays.view;
  for (const TileCell& c : drain_evicted_tiles(view.viewport_renderer)) {
    view.requested_tiles.erase(c);
    view.loaded_tiles.erase(c);
  }
  if (!view.timeline || !view.map_atlas) return;
  const PlayerRows rows = sample_player_snapshot_at(*view.timeline, view.current_time_s);
  for (const TileCell& c : scene_tiles_to_load(view, rows))
    if (view.requested_tiles.insert(c).second)
      (void)commands.send(commands::ReplayAssetJob{replay_jobs::LoadMapTiles{view.map_atlas->dir, c.col, c.row}});
}

}  // namespace vv
