#pragma once
#include <chrono>
// The start-up operations that call into other modules. Each announces itself through
// StartupContext::step; one whose module has nothing to give leaves the state at its initial
// value.
#include "src/main/startup_context.h"

namespace vv::startup {

// Steam install, its accounts (sorted), the selected account and the game folder (built).
void find_steam_accounts(StartupContext& ctx);
void select_first_account(StartupContext& ctx);
void find_deadlock_dir(StartupContext& ctx);
// Whether the game folder answers: it, its addons and its replays folder looked at off this
// thread, waited for kGameFolderProbeWait. One that does not (a network drive that stopped) is
// left out of the steps below that read it, and said on the status line; the window's own looks
// run off its thread and find the folder again once it answers.
inline constexpr std::chrono::milliseconds kGameFolderProbeWait{3000};
void probe_game_folder(StartupContext& ctx);

// What killed runs left (recover_and_sweep, with the tools they started that still run ended
// between its two halves). The children started from now on are recorded in data/children.
void sweep_stale_temporaries(StartupContext& ctx);

// Game-side bridge and mod state.
void refresh_bridge_vpks(StartupContext& ctx);
void load_mod_state(StartupContext& ctx);
void locate_bridge_vpk(StartupContext& ctx);
void queue_check_game_folder(StartupContext& ctx);

// The backend link and thread.
void create_backend_channels(StartupContext& ctx);
void start_backend_thread(StartupContext& ctx);

void locate_tools(StartupContext& ctx);
void default_hideout_camera(StartupContext& ctx);
void load_match_stores(StartupContext& ctx);
void read_replay_labels_and_bookmarks(StartupContext& ctx);
void scan_replay_library(StartupContext& ctx);
// The replay downloads a quit or a crash cut, taken up from their parts.
void resume_cut_downloads(StartupContext& ctx);
void load_asset_caches(StartupContext& ctx);
void load_cached_profile(StartupContext& ctx);

// Start-up commands.
void queue_refresh_live_view(StartupContext& ctx);
void queue_load_builds_catalog(StartupContext& ctx);
void queue_load_builds(StartupContext& ctx);
void resolve_pack_zip_path(StartupContext& ctx);
void load_sdr_pops(StartupContext& ctx);
void queue_fetch_sdr_config(StartupContext& ctx);
void queue_set_server_block(StartupContext& ctx);
void queue_check_for_update(StartupContext& ctx);

// Assembly.
void default_team_summary(StartupContext& ctx);
void build_info_view_state(StartupContext& ctx);

// First requests on the finished state.
void update_history_view_rows(StartupContext& ctx);
void request_map_bake(StartupContext& ctx);
void request_missing_images(StartupContext& ctx);
void start_hideout_scene_load(StartupContext& ctx);

}  // namespace vv::startup
