/*
 * Applies what the backend has produced to the window's state. Events are taken off four receivers
 * one at a time, and the type of each event's payload picks, at compile time, the feature handler
 * that gets it. The handler updates the state it is given and answers with FollowUps, a set of
 * requests that run_follow_ups carries out before the next event is taken. Effects that reach
 * other features, such as saves, scans and scene loads, thus run in one place and in a fixed
 * order.
 */
#include "src/main/result_pump.h"

#include <type_traits>
#include <utility>

#include "src/core/text.h"
#include "src/backend/asset_name_index.h"
#include "src/main/view_transitions.h"
#include "src/main/qa_hooks.h"
#include "src/main/replays_links.h"
#include "src/main/settings_view.h"
#include "src/ui/replays/replays_results.h"
#include "src/main/texture_cache.h"
#include "src/ui/builds/builds_results.h"
#include "src/ui/components/feature_ports.h"
#include "src/ui/components/texture_results.h"
#include "src/ui/hideout/catalog_results.h"
#include "src/ui/hideout/hideout_results.h"
#include "src/ui/hideout/hideout_scene.h"
#include "src/ui/hideout/history_results.h"
#include "src/ui/hideout/history_rows.h"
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
  // A loaded stage and one still loading both count as busy, so a repeated request neither
  // replaces a finished scene nor starts a second load beside a running one.
  if (!state.hideout.showcase.showcase_stage_loaded && !state.hideout.showcase.showcase_stage_loading) start_hideout_scene_load(state);
}


// The live match view's hooks and inputs from this state; the item names resolve through the
// catalog's upgrades once it has them (the list holds abilities and weapons too).
LiveMatchInputs live_match_inputs(AppState& state) {
  LiveMatchInputs in{live_match_hooks(state), state.clock->monotonic(), state.server_blocker.relay_list};
  // With an empty catalog no name hook is set; route calls fill_in_items once the items arrive.
  // The hook captures the item map by reference, so it must not outlive the state.
  if (!state.catalog.item_assets.empty())
    in.name_items = [&items = state.catalog.item_assets](LogWatcherState& snapshot) {
      ItemTable upgrades;
      for (const auto& [id, item] : items)
        if (item.type == "upgrade") upgrades.emplace(id, item);
      index_item_names(snapshot, build_asset_name_index(upgrades));
    };
  return in;
}

// One line per family of events: the window's own, then each feature's.
template <class E>
void route(AppState& state, platform::GuiContext& gui, const platform::Environment& env, E& e) {
  FeaturePorts ports = state.ports();
  auto& settings_line = state.settings_window.message;
  // The first family that claims the event takes it, so the order counts if two traits overlap.
  // The closing static_assert depends on E and therefore fires only for an event type that no
  // family claims.
  if constexpr (is_catalog_event_v<E>) {
    // Read before the handler runs, because the handler may fill the list. Only a change from
    // empty to filled calls fill_in_items below; a refresh of a filled list does not.
    const bool had_items = !state.catalog.item_assets.empty();
    std::set<uint32_t> items_updating;
    // Copied before handle changes the set, so that refill_updated_items gets both sides: with {5,
    // 7} before and {7} after, the difference is 5.
    if constexpr (std::is_same_v<E, backend_events::ListsUpdating>) items_updating = state.catalog.items_updating;
    run_follow_ups(state, env, handle(state.catalog, state.history, state.hideout, ports, state.account_id, e));
    // The lists fill in the match view on screen.
    if constexpr (std::is_same_v<E, backend_events::AssetCatalog>) name_heroes(state.live_match, state.catalog.hero_assets);
    if (!had_items && !state.catalog.item_assets.empty())
      fill_in_items(state.live_match, live_match_inputs(state), state.account_id, ports.commands);
    if constexpr (std::is_same_v<E, backend_events::ListsUpdating>)
      refill_updated_items(state.live_match, items_updating, state.catalog.items_updating, state.account_id,
                           ports.commands);
  }
  else if constexpr (is_image_event_v<E>) run_follow_ups(state, env, handle(state.images, gui, e));
  else if constexpr (is_history_event_v<E>)
    run_follow_ups(state, env, handle(state.history, state.hideout, state.replays.view, ports,
                                      HistoryInputs{state.account_id, state.data_dir}, e));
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
    run_follow_ups(state, env, handle(state.settings_window, ports, state.tools, e));
  else if constexpr (is_replays_event_v<E>)
    run_follow_ups(state, env, handle(state.replays, ports, replay_asset_sources(state), *state.clock, e));
  else static_assert(sizeof(E) == 0, "an event no family routes");
}

template <class Event>
void apply_one(AppState& state, platform::GuiContext& gui, const platform::Environment& env, Event& event) {
  // Instantiates route for each alternative of the event's variant, so a new alternative without a
  // family breaks the build instead of being dropped at run time.
  std::visit([&](auto& e) { route(state, gui, env, e); }, event.value);
}

template <class Event>
void drain(Receiver<Event>& receiver, AppState& state, platform::GuiContext& gui, const platform::Environment& env) {
  // There is no cap per call: events that arrive while earlier ones are being applied are taken in
  // the same pass.
  for (;;) {
    auto next = receiver.try_recv();
    if (!next) return;  // empty, or every sender gone
    apply_one(state, gui, env, *next);
  }
}

}  // namespace

// The order below is fixed, whatever the handler had in mind, and later steps build on earlier
// ones. Requests are not merged across events: two events that both ask for a save cause two
// saves.
void run_follow_ups(AppState& state, const platform::Environment& env, FollowUps follow_ups) {
  if (follow_ups.save_settings) save_app_settings(state);
  // History and catalog
  if (follow_ups.bump_live_revision) state.live_match.live_revision = bump_revision(state.live_match.live_revision);
  if (follow_ups.scan_replay_library) scan_replay_library(state);
  if (follow_ups.run_catalog_hooks) run_hero_hook(state, env);
  // The catalog hooks include the match hook; the joint condition runs it once, not twice, when
  // both flags are set.
  if (follow_ups.run_catalog_hooks || follow_ups.run_match_hook) run_match_hook(state, env);
  if (follow_ups.run_catalog_hooks) run_lookup_hook(state, env);
  if (follow_ups.run_catalog_hooks) run_download_hook(state, env);
  if (follow_ups.load_hideout_scene) start_hideout_scene_load(state);
  // Live match, lookup and replays
  if (follow_ups.reindex_match_details) {
    // The index is refreshed before the history is bumped, so whatever reacts to the bump reads
    // the new index.
    index_cached_details(state.history, state.hideout, state.data_dir);
    bump_history(state.hideout);
  }
  if (follow_ups.rescan_replay_library) {
    // The result is dropped: a scan that is not in yet lands later through
    // rescan_replays_when_changed.
    scan_replay_library(state);
    bump_history(state.hideout);
  }
  if (follow_ups.request_replay_assets) {
    request_map_bake(state);
    request_replay_models(state.replays, state.catalog.hero_assets, replay_asset_sources(state), state.backend.command_sender);
  }
  // Comes before request_images below, so that with both flags set the failed list is already
  // empty when the missing pictures are asked for.
  if (follow_ups.retry_failed_images) state.images.failed_images.clear();
  if (follow_ups.start_hideout_scene) start_scene_if_idle(state);
  if (follow_ups.request_images) request_missing_images(state, env);
  if (follow_ups.reload_asset_views) {
    // The map is baked again by its handler; the open replay's models and pictures are asked
    // for now, the Info data and the hideout when next asked for.
    request_replay_models(state.replays, state.catalog.hero_assets, replay_asset_sources(state), state.backend.command_sender);
    request_replay_pictures_again(state);
    state.info.info_requested = false;
    restart_hideout_scene(state.hideout);
    start_hideout_scene_load(state);
  }
  // Builds
  if (follow_ups.select_hero) select_hero(state, *follow_ups.select_hero);
  if (!follow_ups.image_downloads.empty()) {
    const FeaturePorts ports = state.ports();
    for (const auto& [key, url] : follow_ups.image_downloads) request_image_download(ports, key, url, env);
  }
}

void apply_backend_results(AppState& state, platform::GuiContext& gui, const platform::Environment& env) {
  // Order holds within one receiver but not across them: a tool event sent before a backend event
  // is applied after it when both are waiting.
  drain(state.backend.event_receiver, state, gui, env);
  drain(state.backend.studio_event_receiver, state, gui, env);
  drain(state.backend.tool_event_receiver, state, gui, env);
  drain(state.backend.asset_event_receiver, state, gui, env);
}

}  // namespace vv
