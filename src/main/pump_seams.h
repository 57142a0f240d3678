#pragma once
// Operations the result pump and the frame hand to other views. Each changes nothing until the
// view that owns it is built.
#include <cstdint>

#include "src/main/app_state.h"
#include "src/platform/gui_context.h"

namespace vv {

// Match view and hideout transitions.
void open_match(AppState& state, uint64_t match_id);
void return_to_hideout(AppState& state);
void select_hero(AppState& state, uint32_t hero_id);
void request_builds_load(AppState& state, bool force);

// Replay library, hideout scene and bookmarks.
void scan_replay_library(AppState& state);
void start_hideout_scene_load(AppState& state);
void save_replay_bookmarks(AppState& state);

// Senders of the live and replay views.
void request_average_badges(AppState& state);
void request_map_tiles(AppState& state);
void request_replay_models(AppState& state);

// History view rows.
void update_history_view_rows(AppState& state);

// Results applied by the live, history, builds, settings, replay, studio and asset views. One
// overload per result kind.
#define VV_RESULT_SEAM(ns, type) void apply_result(AppState& state, platform::GuiContext& gui, ns::type& event);
#define VV_RESULT_SEAMS(X)                                                                               \
  X(backend_events, LiveSnapshot)                                                                      \
  X(backend_events, AverageBadges) X(backend_events, PlayerProfiles) X(backend_events, HistoryRows)    \
  X(backend_events, MatchMetadata) X(backend_events, AwaitedMatch) X(backend_events, PendingCheckState) \
  X(backend_events, PendingChecked) X(backend_events, LocalMatches) X(backend_events, WatchedMatches)   \
  X(backend_events, MatchLookup) X(backend_events, ReplayDownloaded) X(backend_events, MatchDetailReady) \
  X(backend_events, BuildsCatalogLoaded) X(backend_events, BuildsCatalogFailed)                         \
  X(backend_events, BuildsLoaded) X(backend_events, BuildsSaved) X(backend_events, BuildBackups)        \
  X(backend_events, HeroInfo)                                                                      \
  X(studio_events, StudioHeroReady) X(studio_events, StudioHeroFailed)                                  \
  X(studio_events, ShowcaseSceneReady) X(studio_events, ShowcaseSceneFailed)                            \
  X(asset_events, ReplayProgress) X(asset_events, ReplayLoaded) X(asset_events, ReplayFailed)           \
  X(asset_events, MapBaked) X(asset_events, MapBakeFailed) X(asset_events, MapTiles)                    \
  X(asset_events, HeroModel) X(asset_events, HeroRiggedModel) X(asset_events, HeroModelFailed)          \
  X(asset_events, NpcModels) X(asset_events, NpcModelsFailed) X(asset_events, NeutralModels)            \
  X(asset_events, NeutralModelsFailed) X(asset_events, PropModels) X(asset_events, PropModelsFailed)    \
  X(asset_events, OrbModels) X(asset_events, OrbModelsFailed) X(asset_events, ParticleTexture)          \
  X(asset_events, AbilityModels) X(asset_events, AbilityModelsFailed)
#define VV_TOOL_RESULT_SEAMS(X)                                                               \
  X(tool_events, ToolsDetected) X(tool_events, InstallProgress) X(tool_events, ToolsInstalled) \
  X(tool_events, InstallFailed) X(tool_events, UpdateCheck)
VV_RESULT_SEAMS(VV_RESULT_SEAM)
VV_TOOL_RESULT_SEAMS(VV_RESULT_SEAM)
#undef VV_RESULT_SEAM

}  // namespace vv
