#pragma once
// The first step of every frame: everything the backend produced since the last frame, applied
// to the state.
#include <cstdint>
#include <optional>
#include <string_view>

#include "src/main/app_state.h"
#include "src/platform/environment.h"
#include "src/platform/gui_context.h"
#include "src/ui/replays/map_results.h"

namespace vv {

// Drains BackendEvent, StudioEvent, ToolEvent and AssetEvent, in that order, each until empty.
void apply_backend_results(AppState& state, platform::GuiContext& gui,
                           const platform::Environment& env = platform::process_environment());

void apply_asset_catalog(AppState& state, backend_events::AssetCatalog& event, const platform::Environment& env);
void apply_backend_error(AppState& state, const backend_events::BackendError& event);
void apply_sync_notice(AppState& state, const backend_events::SyncNotice& event);
// VELTRANE_QA_HERO: only while no hideout hero is chosen.
void run_hero_hook(AppState& state, const platform::Environment& env);
// The match id of a VELTRANE_QA_OPEN_MATCH_ID value: trimmed, one leading "+" allowed.
std::optional<uint64_t> parse_match_hook_id(std::string_view value);
// Opens the VELTRANE_QA_OPEN_MATCH_ID match unless it is already the live state's match.
void run_match_hook(AppState& state, const platform::Environment& env);
// Looks the VELTRANE_QA_LOOKUP_MATCH_ID match up as if typed into the Match ID field, unless it
// is already shown or being looked up.
void run_lookup_hook(AppState& state, const platform::Environment& env);

// End items and row extras of the recent matches not yet asked for, six per command.
void request_history_rows_refresh(AppState& state);
// The settings' game folder and the model tool as last detected.
ReplayAssetSources replay_asset_sources(const AppState& state);
// request_map_bake of the replays feature with the state's sources and command channel.
void request_map_bake(AppState& state);

}  // namespace vv
