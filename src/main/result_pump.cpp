#include "src/main/result_pump.h"

#include <type_traits>
#include <utility>

#include "src/core/text.h"
#include "src/replays/map_tiles/atlas_folder.h"
#include "src/main/history_results.h"
#include "src/main/match_view_results.h"
#include "src/ui/replays/map_results.h"
#include "src/main/view_transitions.h"
#include "src/ui/replays/model_results.h"
#include "src/main/hideout_tab.h"
#include "src/main/replays_links.h"
#include "src/main/settings_view.h"
#include "src/ui/replays/replay_open_results.h"
#include "src/main/texture_cache.h"
#include "src/main/top_bar.h"
#include "src/ui/builds/builds_results.h"
#include "src/ui/components/rank_labels.h"
#include "src/ui/hideout/hideout_scene.h"
#include "src/ui/hideout/history_rows.h"
#include "src/ui/info/info_results.h"
#include "src/ui/live_match/live_match_results.h"
#include "src/ui/mods/mod_results.h"
#include "src/ui/server_blocker/server_blocker_results.h"
#include "src/ui/settings/tool_results.h"

namespace vv {
namespace {

// A newly found or installed Source2Viewer-CLI starts the hideout scene when its stage is idle.
void start_scene_if_idle(AppState& state) {
  if (!state.hideout.showcase.showcase_stage_loaded && !state.hideout.showcase.showcase_stage_loading) start_hideout_scene_load(state);
}

// The located tools.
void apply_tool_locations(AppState& state, std::optional<std::filesystem::path>& s2v_cli,
                          std::optional<std::filesystem::path>& blender) {
  state.s2v_cli_location = std::move(s2v_cli);
  state.blender_location = std::move(blender);
}

template <class Event>
void apply_one(AppState& state, platform::GuiContext& gui, const platform::Environment& env, Event& event) {
  std::visit(
      [&](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, backend_events::AssetCatalog>) {
          apply_asset_catalog(state, e, env);
        } else if constexpr (std::is_same_v<E, backend_events::BackendError>) {
          apply_backend_error(state, e);
        } else if constexpr (std::is_same_v<E, backend_events::SyncNotice>) {
          apply_sync_notice(state, e);
        } else if constexpr (std::is_same_v<E, backend_events::ServerBlockStatus>) {
          apply_result(state.server_blocker, state.settings_window.message, e);
        } else if constexpr (std::is_same_v<E, backend_events::SdrPops>) {
          apply_result(state.server_blocker, state.settings, e);
        } else if constexpr (std::is_same_v<E, backend_events::HeroInfo>) {
          apply_result(state.info, e);
        } else if constexpr (std::is_same_v<E, backend_events::ImageReady> ||
                             std::is_same_v<E, asset_events::ImageReady>) {
          store_decoded_image(state, gui, std::move(e.image), gui.max_texture_side());
        } else if constexpr (std::is_same_v<E, asset_events::ImageUnavailable>) {
          mark_image_failed(state, e.texture_key);
        } else if constexpr (is_history_event_v<E>) {
          apply_history_event(state, e, env);
        } else if constexpr (std::is_same_v<E, studio_events::ShowcaseSceneReady> ||
                             std::is_same_v<E, studio_events::ShowcaseSceneFailed> ||
                             std::is_same_v<E, studio_events::StudioHeroFailed> ||
                             std::is_same_v<E, backend_events::PendingCheckState>) {
          apply_result(state.hideout, e);
        } else if constexpr (std::is_same_v<E, studio_events::StudioHeroReady> ||
                             std::is_same_v<E, backend_events::PendingChecked>) {
          apply_result(state.hideout, e, state.clock->monotonic());
        } else if constexpr (std::is_same_v<E, backend_events::AverageBadges>) {
          apply_result(state.live_match, e);
          request_missing_images(state, env);
        } else if constexpr (std::is_same_v<E, backend_events::ConfigApplied>) {
          apply_result(state.mods, state.settings, state.settings_window.message, e);
          save_app_settings(state);
        } else if constexpr (std::is_same_v<E, backend_events::ActionFailed>) {
          apply_result(state.settings_window.message, e);
        } else if constexpr (std::is_same_v<E, backend_events::ModsChanged>) {
          apply_result(state.mods, e);
        } else if constexpr (std::is_same_v<E, backend_events::BuildsCatalogLoaded>) {
          if (apply_result(state.builds, e)) {
            state.failed_images.clear();
            request_missing_images(state);
          }
        } else if constexpr (std::is_same_v<E, backend_events::BuildsCatalogFailed> ||
                             std::is_same_v<E, backend_events::BuildBackups>) {
          apply_result(state.builds, e);
        } else if constexpr (std::is_same_v<E, backend_events::BuildsLoaded>) {
          apply_result(state.builds, state.account_id, e);
        } else if constexpr (std::is_same_v<E, backend_events::BuildsSaved>) {
          apply_result(state.builds, state.status_message, state.s2v_cli_location, state.backend.command_sender, e);
        } else if constexpr (std::is_same_v<E, tool_events::ToolsDetected>) {
          apply_tool_locations(state, e.s2v_cli_path, e.blender_path);
          if (state.s2v_cli_location) start_scene_if_idle(state);
        } else if constexpr (std::is_same_v<E, tool_events::ToolsInstalled>) {
          apply_result(state.settings_window, e);
          apply_tool_locations(state, e.s2v_cli_path, e.blender_path);
          start_scene_if_idle(state);
        } else if constexpr (std::is_same_v<E, tool_events::InstallProgress> ||
                             std::is_same_v<E, tool_events::InstallFailed>) {
          apply_result(state.settings_window, e);
        } else if constexpr (std::is_same_v<E, tool_events::UpdateCheck>) {
          apply_result(state.settings_window, state.available_update, e);
        } else if constexpr (std::is_same_v<E, asset_events::MapBakeProgress>) {
          apply_result(state.replays, e, state.clock->monotonic());
        } else if constexpr (std::is_same_v<E, asset_events::MapTiles>) {
          apply_result(state.replays, replay_asset_sources(state), state.backend.command_sender, e);
        } else if constexpr (std::is_same_v<E, asset_events::AssetCachesCleared>) {
          // The map is baked again now; the Info data and the hideout when next asked for.
          apply_result(state.replays, replay_asset_sources(state), state.backend.command_sender, e);
          state.info.info_requested = false;
          restart_hideout_scene(state.hideout);
          start_hideout_scene_load(state);
        } else if constexpr (requires { apply_result(state.replays, e); }) {
          // The replays feature's own handlers; those that send take the command channel.
          apply_result(state.replays, e);
        } else if constexpr (requires { apply_result(state.replays, state.backend.command_sender, e); }) {
          apply_result(state.replays, state.backend.command_sender, e);
        } else {
          apply_result(state, gui, e);
          if constexpr (std::is_same_v<E, backend_events::WatchedMatches> ||
                        std::is_same_v<E, backend_events::LiveSnapshot> ||
                        std::is_same_v<E, backend_events::MatchMetadata> ||
                        std::is_same_v<E, backend_events::MatchLookup>)
            request_missing_images(state, env);
        }
      },
      event.value);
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
  state.catalog_answered = true;
  std::map<uint32_t, HeroAsset> heroes;
  for (auto& h : event.heroes) heroes.insert_or_assign(h.id, std::move(h));
  state.hero_assets = std::move(heroes);
  for (auto& r : event.ranks) state.rank_assets.insert_or_assign(r.tier, std::move(r));
  std::map<uint32_t, ItemAsset> items;
  for (auto& i : event.items) items.insert_or_assign(i.id, std::move(i));
  state.item_assets = std::move(items);

  auto& profile = state.profile;
  if (profile.favorite_hero_id) {
    auto it = state.hero_assets.find(*profile.favorite_hero_id);
    if (it != state.hero_assets.end()) profile.favorite_hero_name = it->second.name;
  }
  if (profile.rank_tier != 0) {
    auto d = ui::resolve_rank_display(profile.rank_tier, profile.rank_subrank, state.rank_assets);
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
  state.failed_images.clear();
  request_missing_images(state, env);
}

void apply_backend_error(AppState& state, const backend_events::BackendError& event) {
  state.catalog_answered = true;
  state.status_message = AppState::StatusLine{0, event.message};
}

void apply_sync_notice(AppState& state, const backend_events::SyncNotice& event) {
  if (event.text.empty()) return;
  if (event.ok && event.count == 0) return;
  state.status_message = AppState::StatusLine{static_cast<uint8_t>(event.ok ? 1 : 0), event.text};
}

void run_hero_hook(AppState& state, const platform::Environment& env) {
  if (state.hideout.hideout_hero) return;
  auto value = env.get("VELTRANE_QA_HERO");
  if (!value || !is_valid_utf8(*value)) return;
  const std::string wanted = ascii_lower(trim_white_space(*value));
  for (const auto& [id, hero] : state.hero_assets) {
    if (ascii_lower(hero.name) == wanted) {
      state.hideout.hideout_hero = id;
      state.builds.selected_hero = id;
      return;
    }
  }
}

std::optional<uint64_t> parse_match_hook_id(std::string_view value) {
  return parse_unsigned_decimal(trim_white_space(value));
}

void run_match_hook(AppState& state, const platform::Environment& env) {
  auto value = env.get("VELTRANE_QA_OPEN_MATCH_ID");
  if (!value || !is_valid_utf8(*value)) return;
  auto id = parse_match_hook_id(*value);
  if (!id) return;
  if (state.live_match.live_state.current_match_id == id) return;
  open_match(state, *id);
}

void run_lookup_hook(AppState& state, const platform::Environment& env) {
  auto value = env.get("VELTRANE_QA_LOOKUP_MATCH_ID");
  if (!value || !is_valid_utf8(*value)) return;
  auto id = parse_match_hook_id(*value);
  if (!id || state.live_match.live_state.current_match_id == id || state.shell.pending_lookup_match_id == id) return;
  state.shell.match_id_input = std::to_string(*id);
  lookup_match_id(state);
}

void request_history_rows_refresh(AppState& state) {
  const auto& recent = state.profile.recent_matches;
  if (state.account_id == 0 || recent.empty() || state.item_assets.empty()) return;
  // Every shown row (the profile keeps 40): one task, which asks the bulk route in its batches.
  std::vector<uint64_t> fresh;
  for (const auto& m : recent) {
    if (m.is_local_pending || state.hideout.match_items.contains(m.match_id)) continue;
    if (state.hideout.requested_history_rows.insert(m.match_id).second) fresh.push_back(m.match_id);
  }
  if (!fresh.empty()) state.backend.send(commands::RefreshHistoryRows{std::move(fresh), state.account_id});
}

ReplayAssetSources replay_asset_sources(const AppState& state) {
  ReplayAssetSources sources{std::nullopt, state.s2v_cli_location};
  if (state.settings.deadlock_dir) sources.game_dir = Path(*state.settings.deadlock_dir);
  return sources;
}

void request_map_bake(AppState& state) {
  request_map_bake(state.replays, replay_asset_sources(state), state.backend.command_sender);
}

}  // namespace vv
