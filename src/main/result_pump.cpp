#include "src/main/result_pump.h"

#include <type_traits>
#include <utility>

#include "src/core/text.h"
#include "src/backend/asset_name_index.h"
#include "src/replays/map_tiles/atlas_folder.h"
#include "src/main/history_results.h"
#include "src/main/view_transitions.h"
#include "src/main/hideout_tab.h"
#include "src/main/qa_hooks.h"
#include "src/main/replays_links.h"
#include "src/main/settings_view.h"
#include "src/ui/replays/replays_results.h"
#include "src/main/texture_cache.h"
#include "src/main/top_bar.h"
#include "src/ui/builds/builds_results.h"
#include "src/ui/components/feature_ports.h"
#include "src/ui/components/rank_labels.h"
#include "src/ui/components/texture_results.h"
#include "src/ui/hideout/hideout_results.h"
#include "src/ui/hideout/hideout_scene.h"
#include "src/ui/info/info_results.h"
#include "src/ui/live_match/live_match_results.h"
#include "src/ui/shell/match_lookup.h"
#include "src/ui/mods/mod_results.h"
#include "src/ui/server_blocker/server_blocker_results.h"
#include "src/ui/settings/tool_results.h"

namespace vv {
namespace {

// A newly found or installed Source2Viewer-CLI starts the hideout scene when its stage is idle.
void start_scene_if_idle(AppState& state) {
  if (!state.hideout.showcase.showcase_stage_loaded && !state.hideout.showcase.showcase_stage_loading) start_hideout_scene_load(state);
}

// What a feature's handler asked of the window after it.
void run_follow_ups(AppState& state, const platform::Environment& env, FollowUps follow_ups) {
  if (follow_ups.reindex_match_details) {
    index_cached_details(state);
    state.hideout.history_revision = bump_revision(state.hideout.history_revision);
  }
  if (follow_ups.rescan_replay_library) {
    scan_replay_library(state);
    state.hideout.history_revision = bump_revision(state.hideout.history_revision);
  }
  if (follow_ups.request_replay_assets) {
    request_map_bake(state);
    request_replay_models(state.replays, state.catalog.hero_assets, replay_asset_sources(state), state.backend.command_sender);
  }
  if (follow_ups.retry_failed_images) state.images.failed_images.clear();
  if (follow_ups.save_settings) save_app_settings(state);
  if (follow_ups.start_hideout_scene) start_scene_if_idle(state);
  if (follow_ups.request_images) request_missing_images(state, env);
  if (follow_ups.reload_asset_views) {
    // The map is baked again by its handler; the Info data and the hideout when next asked for.
    state.info.info_requested = false;
    restart_hideout_scene(state.hideout);
    start_hideout_scene_load(state);
  }
}

// The catalog and the backend's notices: the status line and what the catalog unlocks.
template <class E>
inline constexpr bool is_catalog_event_v =
    is_one_of_v<E, backend_events::AssetCatalog, backend_events::BackendError, backend_events::SyncNotice>;
void apply_catalog_event(AppState& state, const platform::Environment& env, backend_events::AssetCatalog& event) {
  apply_asset_catalog(state, event, env);
}
void apply_catalog_event(AppState& state, const platform::Environment&, backend_events::BackendError& event) {
  apply_backend_error(state, event);
}
void apply_catalog_event(AppState& state, const platform::Environment&, backend_events::SyncNotice& event) {
  apply_sync_notice(state, event);
}

// The live match view's hooks and inputs from this state; the item names resolve through the
// catalog's items once it has them.
LiveMatchInputs live_match_inputs(AppState& state) {
  LiveMatchInputs in{live_match_hooks(state), state.clock->monotonic(), state.server_blocker.relay_list};
  if (!state.catalog.item_assets.empty())
    in.name_items = [&items = state.catalog.item_assets](LogWatcherState& snapshot) {
      index_item_names(snapshot, build_asset_name_index(ItemTable(items.begin(), items.end())));
    };
  return in;
}

// The watched match store reaches the replays library and the history; it asks for the
// pictures it names.
template <class E>
inline constexpr bool is_match_event_v = is_one_of_v<E, backend_events::WatchedMatches>;

// One line per family of events: the window's own, then each feature's.
template <class E>
void route(AppState& state, platform::GuiContext& gui, const platform::Environment& env, E& e) {
  FeaturePorts ports = state.ports();
  auto& settings_line = state.settings_window.message;
  if constexpr (is_catalog_event_v<E>) apply_catalog_event(state, env, e);
  else if constexpr (is_image_event_v<E>) run_follow_ups(state, env, handle(state.images, gui, e));
  else if constexpr (is_history_event_v<E>) apply_history_event(state, e, env);
  else if constexpr (is_match_event_v<E>) {
    apply_result(state, gui, e);
    request_missing_images(state, env);
  }
  else if constexpr (is_replay_open_event_v<E>)
    run_follow_ups(state, env, handle(state.replays, ports, replays_window(state, &gui), gui, e));
  else if constexpr (is_server_blocker_event_v<E>)
    run_follow_ups(state, env, handle(state.server_blocker, ports, settings_line, state.settings, e));
  else if constexpr (is_info_event_v<E>) run_follow_ups(state, env, handle(state.info, ports, e));
  else if constexpr (is_hideout_event_v<E>) run_follow_ups(state, env, handle(state.hideout, ports, *state.clock, e));
  else if constexpr (is_live_match_event_v<E>)
    run_follow_ups(state, env, handle(state.live_match, ports, live_match_inputs(state), e));
  else if constexpr (is_lookup_event_v<E>) run_follow_ups(state, env, handle(state.shell, ports, state.live_match, e));
  else if constexpr (is_mods_event_v<E>)
    run_follow_ups(state, env, handle(state.mods, ports, state.settings, settings_line, e));
  else if constexpr (is_builds_event_v<E>)
    run_follow_ups(state, env, handle(state.builds, ports, state.account_id, state.tools.s2v_cli_location, e));
  else if constexpr (is_tool_event_v<E>)
    run_follow_ups(state, env, handle(state.settings_window, ports, state.tools, state.available_update, e));
  else if constexpr (is_replays_event_v<E>)
    run_follow_ups(state, env, handle(state.replays, ports, replay_asset_sources(state), *state.clock, e));
  else static_assert(sizeof(E) == 0, "an event no family routes");
}

template <class Event>
void apply_one(AppState& state, platform::GuiContext& gui, const platform::Environment& env, Event& event) {
  std::visit([&](auto& e) { route(state, gui, env, e); }, event.value);
}

template <class Event>
void drain(Receiver<Event>& receiver, AppState& state, platform::GuiContext& gui, const platform::Environment& env) {
  for (;;) {
    auto next = receiver.try_recv();
    if (!next) return;  // empty, or every sender gone
    apply_one(state, gui, env, *next);
  }
}

}  // namespace

void apply_backend_results(AppState& state, platform::GuiContext& gui, const platform::Environment& env) {
  drain(state.backend.event_receiver, state, gui, env);
  drain(state.backend.studio_event_receiver, state, gui, env);
  drain(state.backend.tool_event_receiver, state, gui, env);
  drain(state.backend.asset_event_receiver, state, gui, env);
}

void apply_asset_catalog(AppState& state, backend_events::AssetCatalog& event, const platform::Environment& env) {
  state.catalog.catalog_answered = true;
  std::map<uint32_t, HeroAsset> heroes;
  for (auto& h : event.heroes) heroes.insert_or_assign(h.id, std::move(h));
  state.catalog.hero_assets = std::move(heroes);
  for (auto& r : event.ranks) state.catalog.rank_assets.insert_or_assign(r.tier, std::move(r));
  std::map<uint32_t, ItemAsset> items;
  for (auto& i : event.items) items.insert_or_assign(i.id, std::move(i));
  state.catalog.item_assets = std::move(items);

  auto& profile = state.history.profile;
  if (profile.favorite_hero_id) {
    auto it = state.catalog.hero_assets.find(*profile.favorite_hero_id);
    if (it != state.catalog.hero_assets.end()) profile.favorite_hero_name = it->second.name;
  }
  if (profile.rank_tier != 0) {
    auto d = ui::resolve_rank_display(profile.rank_tier, profile.rank_subrank, state.catalog.rank_assets);
    profile.rank_name = std::move(d.name);
    profile.rank_color = std::move(d.color);
  }
  state.hideout.history_revision = bump_revision(state.hideout.history_revision);
  state.live_match.live_revision = bump_revision(state.live_match.live_revision);

  if (!state.hideout.hideout_hero) run_hero_hook(state, env);
  run_match_hook(state, env);
  run_lookup_hook(state, env);

  scan_replay_library(state);
  start_hideout_scene_load(state);
  request_history_rows_refresh(state);
  state.images.failed_images.clear();
  request_missing_images(state, env);
}

void apply_backend_error(AppState& state, const backend_events::BackendError& event) {
  state.catalog.catalog_answered = true;
  state.status_message = AppState::StatusLine{0, event.message};
}

void apply_sync_notice(AppState& state, const backend_events::SyncNotice& event) {
  if (event.text.empty()) return;
  if (event.ok && event.count == 0) return;
  state.status_message = AppState::StatusLine{static_cast<uint8_t>(event.ok ? 1 : 0), event.text};
}

}  // namespace vv
