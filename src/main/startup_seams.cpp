/*
 * Gives start-up steps bodies that do nothing but announce themselves: each passes its own name to
 * StartupContext::step, which calls options.on_step when one is set and otherwise does nothing. No
 * step reads or changes the state or the context, so none depends on an earlier one having run.
 * Many have the same signature as a function in startup_steps.cpp, so one program can link only
 * one of the two definitions.
 */
#include "src/main/startup_seams.h"

namespace vv::startup {

// The name is a string literal, so a callback may keep the view after the call returns.
void find_steam_accounts(StartupContext& ctx) { ctx.step("find_steam_accounts"); }
void select_first_account(StartupContext& ctx) { ctx.step("select_first_account"); }
void find_deadlock_dir(StartupContext& ctx) { ctx.step("find_deadlock_dir"); }
void refresh_bridge_vpks(StartupContext& ctx) { ctx.step("refresh_bridge_vpks"); }
// check_mods keeps its value, false unless the caller set it.
void load_mod_state(StartupContext& ctx) { ctx.step("load_mod_state"); }
void locate_bridge_vpk(StartupContext& ctx) { ctx.step("locate_bridge_vpk"); }
// backend_inputs stays as the caller left it, empty by default, and state.backend is not replaced.
void create_backend_channels(StartupContext& ctx) { ctx.step("create_backend_channels"); }
// No thread starts here, whatever options.start_backend says.
void start_backend_thread(StartupContext& ctx) { ctx.step("start_backend_thread"); }
void locate_tools(StartupContext& ctx) { ctx.step("locate_tools"); }
void default_hideout_camera(StartupContext& ctx) { ctx.step("default_hideout_camera"); }
void load_match_stores(StartupContext& ctx) { ctx.step("load_match_stores"); }
void read_replay_labels_and_bookmarks(StartupContext& ctx) { ctx.step("read_replay_labels_and_bookmarks"); }
void build_replays_view_state(StartupContext& ctx) { ctx.step("build_replays_view_state"); }
void scan_replay_library(StartupContext& ctx) { ctx.step("scan_replay_library"); }
void load_asset_caches(StartupContext& ctx) { ctx.step("load_asset_caches"); }
void load_cached_profile(StartupContext& ctx) { ctx.step("load_cached_profile"); }
// Like the other queue_ steps here, this sends no command, so state.backend needs no working
// channel.
void queue_refresh_live_view(StartupContext& ctx) { ctx.step("queue_refresh_live_view"); }
void queue_load_builds_catalog(StartupContext& ctx) { ctx.step("queue_load_builds_catalog"); }
void queue_load_builds(StartupContext& ctx) { ctx.step("queue_load_builds"); }
void resolve_pack_zip_path(StartupContext& ctx) { ctx.step("resolve_pack_zip_path"); }
void load_sdr_pops(StartupContext& ctx) { ctx.step("load_sdr_pops"); }
void detect_match_data_center(StartupContext& ctx) { ctx.step("detect_match_data_center"); }
void queue_fetch_sdr_config(StartupContext& ctx) { ctx.step("queue_fetch_sdr_config"); }
void queue_set_server_block(StartupContext& ctx) { ctx.step("queue_set_server_block"); }
void queue_check_for_update(StartupContext& ctx) { ctx.step("queue_check_for_update"); }
void default_team_summary(StartupContext& ctx) { ctx.step("default_team_summary"); }
void build_info_view_state(StartupContext& ctx) { ctx.step("build_info_view_state"); }
void update_history_view_rows(StartupContext& ctx) { ctx.step("update_history_view_rows"); }
void request_map_bake(StartupContext& ctx) { ctx.step("request_map_bake"); }
void request_missing_images(StartupContext& ctx) { ctx.step("request_missing_images"); }
// Only the name is reported; no load begins.
void start_hideout_scene_load(StartupContext& ctx) { ctx.step("start_hideout_scene_load"); }

}  // namespace vv::startup
