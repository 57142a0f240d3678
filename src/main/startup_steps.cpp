#include "src/main/startup_steps.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "src/api/builtin_ranks.h"
#include "src/backend/backend_thread.h"
#include "src/config_manager/addon_archive.h"
#include "src/config_manager/addons_record.h"
#include "src/config_manager/game_files.h"
#include "src/config_manager/mods_heal.h"
#include "src/ui/mods/folder_watch.h"
#include "src/ui/mods/mod_results.h"
#include "src/ui/mods/mode_check.h"
#include "src/config_manager/mods_manifest.h"
#include "src/config_manager/pack_archives.h"
#include "src/config_manager/startup_recovery.h"
#include "src/core/atomic_file.h"
#include "src/core/background_read.h"
#include "src/core/text.h"
#include "src/history/local_match_store.h"
#include "src/history/match_views.h"
#include "src/history/watched_matches.h"
#include "src/log_watcher/console_log_age.h"
#include "src/ui/hideout/history_results.h"
#include "src/main/view_transitions.h"
#include "src/main/replays_links.h"
#include "src/main/texture_cache.h"
#include "src/platform/firewall/firewall_backend.h"
#include "src/platform/firewall/firewall_selection.h"
#include "src/platform/spawn.h"
#include "src/platform/stale_temps.h"
#include "src/server_blocker/sdr_pops.h"
#include "src/records/asset_records.h"
#include "src/records/json/cache_file.h"
#include "src/records/match_detail_cache.h"
#include "src/replays/acquisition/detail_index.h"
#include "src/replays/acquisition/replay_library.h"
#include "src/replays/acquisition/replay_labels.h"
#include "src/replays/annotations/bookmarks.h"
#include "src/steam/login_users.h"
#include "src/steam/steam.h"
#include "src/steam/vdf.h"
#include "src/studio/tool_locations.h"
#include "src/ui/components/rank_labels.h"
#include "src/vpk_builder/bridge_vpk.h"

namespace vv::startup {
namespace {

// Source2Viewer-CLI as locate_tools found it (step 16).
std::optional<std::filesystem::path> located_s2v_cli_path(const StartupContext& ctx) {
  return ctx.state.tools.s2v_cli_location;
}

}  // namespace

// The Steam root (kept for the backend) and the sorted accounts of its loginusers.vdf; a
// missing root or an unreadable or non-UTF-8 file gives no accounts.
void find_steam_accounts(StartupContext& ctx) {
  ctx.step("find_steam_accounts");
  ctx.steam_root = vv::find_steam_root(ctx.env);
  ctx.state.steam_accounts.clear();
  if (!ctx.steam_root) return;
  auto text = read_file_bytes(*ctx.steam_root / "config" / "loginusers.vdf", VdfLimits{}.max_bytes);
  if (!text || !is_valid_utf8(*text)) return;
  ctx.state.steam_accounts = parse_login_users(*text);
}

// With no selection, the first listed account; a present selection stays.
void select_first_account(StartupContext& ctx) {
  ctx.step("select_first_account");
  if (!ctx.state.settings.selected_steam_id_64 && !ctx.state.steam_accounts.empty())
    ctx.state.settings.selected_steam_id_64 = ctx.state.steam_accounts.front().steam_id_64;
}

// The game folder, searched only when the settings name no game folder; a folder not found is not stored.
// Off this thread and waited for as long as the game folder's probe: the libraries Steam names
// may sit on a drive that does not answer.
void find_deadlock_dir(StartupContext& ctx) {
  ctx.step("find_deadlock_dir");
  if (ctx.state.settings.deadlock_dir) return;
  SteamSearch search = default_steam_search(ctx.env);
  search.running = nullptr;  // the order of the other clients is enough here
  BackgroundRead<std::optional<std::filesystem::path>> found;
  found.start([root = ctx.steam_root, search = std::move(search)] { return vv::find_deadlock_dir(root, search); },
              ctx.clock.monotonic());
  found.wait_for(kGameFolderProbeWait);
  if (auto dir = found.take(); dir && *dir) ctx.state.settings.deadlock_dir = utf8_lossy((*dir)->native());
}

void probe_game_folder(StartupContext& ctx) {
  ctx.step("probe_game_folder");
  if (!ctx.state.game_dir) return;
  const std::filesystem::path dir = *ctx.state.game_dir;
  std::function<void(const std::filesystem::path&)> look = ctx.options.game_folder_probe;
  if (!look)
    look = [](const std::filesystem::path& folder) {
      std::error_code ec;
      for (const std::filesystem::path& p : {folder, addons_dir_of(folder), game_replays_dir(folder)})
        (void)std::filesystem::status(p, ec);
    };
  BackgroundRead<bool> probe;
  probe.start(
      [dir, look = std::move(look)] {
        look(dir);
        return true;
      },
      ctx.clock.monotonic());
  if (probe.wait_for(kGameFolderProbeWait)) return;
  ctx.game_folder_silent = true;  // the probe's thread is let go with `probe`
  const std::string folder = utf8_lossy(dir.native());
  ctx.state.status_message = {0, fmt::format("The Deadlock folder {} is not answering (a network drive that stopped?): "
                                             "its mods are not read in this run, its replays are listed once it answers.",
                                             folder)};
  // Kept on the mods page after the status line moved on.
  ctx.state.mods.notice = fmt::format(
      "The Deadlock folder {} did not answer at start, so its mods were not read and nothing was changed there. "
      "Start the program again once the folder answers.",
      folder);
}

void sweep_stale_temporaries(StartupContext& ctx) {
  ctx.step("sweep_stale_temporaries");
  const std::filesystem::path children = ctx.state.data_dir / "children";
  const std::optional<std::filesystem::path> game_dir = ctx.game_folder_silent ? std::nullopt : ctx.state.game_dir;
  // downloaded_replays may be on a drive of its own: the library's first read sweeps it.
  const std::filesystem::path apart[] = {downloaded_replays_dir(ctx.state.data_dir)};
  const auto between = [&] {
    // The tools a run that died left running end first, so that none still writes what is swept.
    platform::end_orphaned_children(children);
    platform::record_children_in(children);
  };
  const StartupRecovery recovered = recover_and_sweep(ctx.state.mods.paths, ctx.state.data_dir, game_dir, between,
                                                         platform::process_environment(), apart);
  if (!recovered.notice.empty()) ctx.state.mods.notice = recovered.notice;
}

// Every bridge VPK the program knows gets the current bridge script: the two files of the
// bridge folder (regular files only) and each ".vpk" of the game's addons folder known to carry
// the bridge (known_files.h: nothing of a mod is read here; the backend's check refreshes those
// it reads), those through the game-folder writer that keeps the first version.
void refresh_bridge_vpks(StartupContext& ctx) {
  ctx.step("refresh_bridge_vpks");
  const ModManagerPaths& paths = ctx.state.mods.paths;
  for (std::string_view name : {kImportedBridgeName, kAdoptedBridgeName}) {
    const auto path = paths.bridge_dir / name;
    std::error_code ec;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) rebuild_bridge_vpk_file(path);
  }
  if (!ctx.state.game_dir || ctx.game_folder_silent) return;
  const std::filesystem::path deadlock_dir = *ctx.state.game_dir;
  const FileWriter write_into_game = [&](const std::filesystem::path& target, std::string_view bytes) {
    return write_game_file(paths, deadlock_dir, target, bytes);
  };
  std::error_code ec;
  std::filesystem::directory_iterator it(addons_dir_of(deadlock_dir), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const auto ext = file_name_extension(it->path().filename().native());
    if (ext && *ext == "vpk" && known_bridge(it->path()).value_or(false))
      rebuild_bridge_vpk_file(it->path(), write_into_game);
  }
}

// The first mods list, from the addons record as it stands and what is known of the mods' files
// (look_at_game_folder: no byte of a mod read; a file not known yet is a row being checked): the
// folder's own mode (none when none was applied there), its addons joined with the stash. The
// backend's check, queued with the first commands, reads what is new and opens the record (made
// whole, what it found said on the mods page).
void load_mod_state(StartupContext& ctx) {
  ctx.step("load_mod_state");
  if (ctx.game_folder_silent) return;  // the mods list waits for a folder that answers
  ModsState& mods = ctx.state.mods;
  AppSettings& settings = ctx.state.settings;
  const std::filesystem::path game_dir = ctx.state.game_dir.value_or(std::filesystem::path{});
  const std::optional<ConfigMode> shown = settings.active_config_mode;
  show_game_folder(mods, settings, game_dir);
  // Whether the game loads the addons folder, from the first frame (the window's look keeps it fresh).
  if (!game_dir.empty()) mods.mode_check = read_mode_in_place(mods.paths, game_dir);
  if (settings.active_config_mode != shown) (void)save_settings(ctx.state.data_dir, settings, &ctx.state.settings_file);
  ctx.check_mods = true;
}

// Only whether a bridge VPK was found is kept: the bridge folder's (refreshed), or one the
// addons folder is known to hold (the check adopts one it reads there).
void locate_bridge_vpk(StartupContext& ctx) {
  ctx.step("locate_bridge_vpk");
  const bool kept = vv::locate_bridge_vpk(ctx.state.mods.paths.bridge_dir, {}).has_value();
  ctx.state.mods.bridge_ready = kept || (!ctx.game_folder_silent && ctx.state.mods.bridge_ready);
}

// The backend's check of the game folder's mods (folder_watch.h), after the first mods list.
void queue_check_game_folder(StartupContext& ctx) {
  ctx.step("queue_check_game_folder");
  if (!ctx.check_mods) return;
  ask_folder_check(ctx.state.mods, ctx.state.backend.command_sender, ctx.state.settings,
                   ctx.state.game_dir.value_or(std::filesystem::path{}));
}
// The five channels: the window keeps its ends, the backend's wait for start_backend_thread.
void create_backend_channels(StartupContext& ctx) {
  ctx.step("create_backend_channels");
  auto channels = vv::create_backend_channels();
  ctx.state.backend = std::move(channels.link);
  ctx.backend_inputs = std::move(channels.inputs);
}

// The backend thread, with everything it receives at start.
void start_backend_thread(StartupContext& ctx) {
  ctx.step("start_backend_thread");
  if (!ctx.backend_inputs) return;
  std::optional<BackendAccount> account;
  if (ctx.selected_account)
    account = BackendAccount{ctx.selected_account->account_id, ctx.selected_account->display_name};
  fill_backend_inputs(*ctx.backend_inputs,
                      BackendStartArgs{ctx.gui, ctx.state.data_dir, ctx.state.mods.paths, ctx.steam_root,
                                       ctx.console_log_path.value_or(std::filesystem::path{}), account});
  BackendInputs inputs = std::move(*ctx.backend_inputs);
  ctx.backend_inputs.reset();
  if (ctx.options.start_backend) vv::start_backend_thread(std::move(inputs));
}
// 16. Source2Viewer-CLI and Blender from their settings, the data directory's tools folder,
// the fixed roots (Blender) or PATH.
void locate_tools(StartupContext& ctx) {
  ctx.step("locate_tools");
  auto configured = [](const std::optional<std::string>& setting) -> std::optional<std::filesystem::path> {
    if (!setting) return std::nullopt;
    return std::filesystem::path(*setting);
  };
  ctx.state.tools.s2v_cli_location = locate_s2v_cli(ctx.state.data_dir, configured(ctx.state.settings.s2v_cli_path), ctx.env);
  ctx.state.tools.blender_location = locate_blender(ctx.state.data_dir, configured(ctx.state.settings.blender_path), ctx.env);
}
// The showcase the application keeps for its whole life: its own viewport, the hideout framing
// and lights, no warm-up pending, the clock started now.
void default_hideout_camera(StartupContext& ctx) {
  ctx.step("default_hideout_camera");
  ShowcaseState& s = ctx.state.hideout.showcase;
  s.viewport = std::make_shared<StudioViewport>();
  s.orbit_view = StudioViewParams{36.0f, 14.0f, 4.0f, 2.55f, {0.0f, 0.96f, 0.0f}, 10.0f};
  s.light_params = kHideoutLightParams;
  s.showcase_fade = 1.0f;
  s.showcase_suspended = false;
  s.studio_hero_model.reset();
  s.showcase_clock = ctx.state.clock->monotonic();
}
// Both stores of the data directory; the replays view keeps its own copy of the local list.
// A damaged one is set aside there, what still reads written back, and said once.
void load_match_stores(StartupContext& ctx) {
  ctx.step("load_match_stores");
  std::optional<StoreNotice> local_notice, watched_notice;
  ctx.state.history.local_matches = load_local_matches(ctx.state.data_dir / kLocalMatchesFile, &local_notice);
  ctx.state.history.history_local_matches = ctx.state.history.local_matches;
  ctx.state.history.watched_matches = load_watched_matches(ctx.state.data_dir / kWatchedMatchesFile, &watched_notice);
  std::optional<StoreNotice>& notice = local_notice ? local_notice : watched_notice;
  if (notice && ctx.state.status_message.text.empty())
    ctx.state.status_message = {0, std::move(notice->text), std::move(notice->detail)};
}
// 19. The labels and the bookmarks; a missing file gives none, a damaged one what of it still
// reads (set aside, what read written back), said once on the status line when it is free.
void read_replay_labels_and_bookmarks(StartupContext& ctx) {
  ctx.step("read_replay_labels_and_bookmarks");
  const uint64_t now = ctx.state.clock->unix_seconds();
  OpenedLabels labels = open_replay_labels(ctx.state.data_dir, now);
  OpenedBookmarks bookmarks = open_replay_bookmarks(ctx.state.data_dir, now);
  std::optional<StoreNotice> notice;
  if (labels.damage) notice = replay_labels_damage_notice(labels);
  else if (bookmarks.damage) notice = replay_bookmarks_damage_notice(bookmarks);
  if (notice && ctx.state.status_message.text.empty()) {
    std::fprintf(stderr, "%s\n%s\n", notice->text.c_str(), notice->detail.c_str());
    ctx.state.status_message = {0, std::move(notice->text), std::move(notice->detail)};
  }
  ctx.state.replays.view.replay_labels = std::move(labels.labels);
  ctx.state.replays.view.replay_labels_file = std::move(labels.file);
  ctx.state.replays.bookmarks = std::move(bookmarks.bookmarks);
  ctx.state.replays.bookmarks_file = std::move(bookmarks.file);
}
// 20. The library, with the settings' Deadlock folder only (never the fixed default); its first
// read carries the start's asks of the download folders (their sweep, the cut downloads).
void scan_replay_library(StartupContext& ctx) {
  ctx.step("scan_replay_library");
  if (ctx.options.replay_folder_reader) ctx.state.replays.view.folder_reader = ctx.options.replay_folder_reader;
  ctx.state.replays.view.start_asks_wanted = true;
  if (ctx.game_folder_silent)
    ctx.state.replays.view.scan_wanted = true;  // asked at the first frame, waited for by nobody
  else
    vv::scan_replay_library(ctx.state);
}
// What the library's first read found, if it answered while the start waited for it; else the
// downloads go on once it answers, and a read held since is said (the line is kept for a word
// said before).
void resume_cut_downloads(StartupContext& ctx) {
  ctx.step("resume_cut_downloads");
  resume_cut_replay_downloads(ctx.state);
  if (ctx.state.status_message.text.empty()) (void)say_replay_folders_silent(ctx.state, {});
}
// The three asset caches, whatever their age. A bad hero or item file gives no entries, a
// bad rank file the built-in ranks; the rank map starts from the built-in rows either way.
void load_asset_caches(StartupContext& ctx) {
  ctx.step("load_asset_caches");
  const auto& dir = ctx.state.data_dir;
  ctx.state.catalog.hero_assets.clear();
  if (auto heroes = deserialize_hero_asset(dir / kHeroAssetsCacheFile))
    for (auto& h : *heroes) ctx.state.catalog.hero_assets[h.id] = std::move(h);
  ctx.state.catalog.rank_assets.clear();
  for (auto& r : builtin_rank_assets()) ctx.state.catalog.rank_assets[r.tier] = std::move(r);
  auto ranks = deserialize_rank_asset(dir / kRankAssetsCacheFile);
  for (auto& r : ranks ? std::move(*ranks) : builtin_rank_assets()) ctx.state.catalog.rank_assets[r.tier] = std::move(r);
  ctx.state.catalog.item_assets.clear();
  if (auto items = deserialize_item_asset(dir / kItemAssetsCacheFile))
    for (auto& i : *items) ctx.state.catalog.item_assets[i.id] = std::move(i);
}

namespace {

constexpr size_t kStartupRowExtras = 24;

// The selected account, else the first listed Steam account.
std::optional<SelectedAccount> profile_account(const StartupContext& ctx) {
  if (ctx.selected_account) return ctx.selected_account;
  if (!ctx.state.steam_accounts.empty()) {
    const auto& a = ctx.state.steam_accounts.front();
    return SelectedAccount{a.account_id, a.persona_name};
  }
  return std::nullopt;
}

// The cached profile of the account, or the default one; read errors are not shown.
LocalProfileSummary read_cached_profile(const std::filesystem::path& data_dir, uint32_t account_id) {
  const auto path = data_dir / "cache" / "players" / fmt::format("profile_v1_{}.json", account_id);
  auto text = json::read_utf8_file(path);
  if (!text) return ui::default_profile_summary();
  auto profile = deserialize_local_profile_summary(*text);
  return profile ? std::move(*profile) : ui::default_profile_summary();
}

}  // namespace

// The account's cached profile with the pending local rows merged in, and the row extras
// of its first 24 recent rows.
void load_cached_profile(StartupContext& ctx) {
  ctx.step("load_cached_profile");
  AppState& st = ctx.state;
  const auto account = profile_account(ctx);
  st.account_id = account ? account->account_id : 0;
  st.history.profile = account && account->account_id != 0 ? read_cached_profile(st.data_dir, account->account_id)
                                                           : ui::default_profile_summary();
  // Only the selected account's profile is fetched; without one no answer comes.
  st.history.favorite_known = !ctx.selected_account;
  if (account) {
    if (st.history.profile.persona_name.empty()) st.history.profile.persona_name = account->display_name;
    if (st.history.profile.favorite_hero_id)
      if (auto it = st.catalog.hero_assets.find(*st.history.profile.favorite_hero_id);
          it != st.catalog.hero_assets.end())
        st.history.profile.favorite_hero_name = it->second.name;
  }
  merge_pending_local_matches(st.history.profile, st.history.local_matches);
  if (account && account->account_id != 0) {
    const size_t n = std::min(st.history.profile.recent_matches.size(), kStartupRowExtras);
    for (size_t i = 0; i < n; ++i) {
      const uint64_t match_id = st.history.profile.recent_matches[i].match_id;
      auto extra = deserialize_match_row_extra(match_row_extra_cache_path(st.data_dir, match_id, account->account_id));
      if (!extra) continue;
      st.hideout.match_items[match_id] = extra->end_items;
      st.hideout.match_row_extras[match_id] = std::move(*extra);
    }
  }
  vv::index_cached_details(st.data_dir, st.history.profile, st.hideout.match_items, st.hideout.match_row_extras);
  for (const auto& [match_id, extra] : st.hideout.match_row_extras) st.hideout.requested_history_rows.insert(match_id);
}

// Only a fresh log's match: an old one's is history, and the window opens on its usual view.
void queue_refresh_live_view(StartupContext& ctx) {
  ctx.step("queue_refresh_live_view");
  if (!ctx.console_log_path || !console_log_fresh(*ctx.console_log_path, ctx.clock.unix_seconds())) return;
  ctx.state.backend.send(BackendCommand{commands::RefreshLiveView{*ctx.console_log_path}});
}
void queue_load_builds_catalog(StartupContext& ctx) {
  ctx.step("queue_load_builds_catalog");
  ctx.state.backend.send(BackendCommand{commands::LoadBuildsCatalog{}});
}
void queue_load_builds(StartupContext& ctx) {
  ctx.step("queue_load_builds");
  if (ctx.selected_account)
    ctx.state.backend.send(BackendCommand{commands::LoadBuilds{located_s2v_cli_path(ctx), ctx.selected_account->account_id}});
}
// Whether a full pack (archive or folder) is there for the hit sounds.
void resolve_pack_zip_path(StartupContext& ctx) {
  ctx.step("resolve_pack_zip_path");
  ctx.state.mods.full_pack_available =
      vv::resolve_pack_zip_path(ctx.state.mods.paths.packs_dir, ctx.state.settings.trimcore_full_zip_path,
                                kFullPackZipName, kFullPackCandidates, ctx.env)
          .has_value();
}
// The start-up relay list and, until the first status arrives, a status with its label and no
// message; also the wording of the firewall this run would use.
void load_sdr_pops(StartupContext& ctx) {
  ctx.step("load_sdr_pops");
  SdrPopList list = vv::load_sdr_pops(ctx.state.data_dir);
  ctx.state.server_blocker.relay_list = std::move(list.pops);
  ctx.state.server_blocker.status = ServerBlockStatus{};
  ctx.state.server_blocker.status.source_label = std::move(list.source);
  ctx.state.server_blocker.status.message_kind = 2;
  ctx.state.server_blocker.firewall_wording = platform::select_firewall_backend(ctx.env)->wording();
}
void queue_fetch_sdr_config(StartupContext& ctx) {
  ctx.step("queue_fetch_sdr_config");
  ctx.state.backend.send(BackendCommand{commands::FetchSdrConfig{}});
}
void queue_set_server_block(StartupContext& ctx) {
  ctx.step("queue_set_server_block");
  ctx.state.backend.send(BackendCommand{commands::SetServerBlock{ctx.state.settings.server_blocker, false}});
}
void queue_check_for_update(StartupContext& ctx) {
  ctx.step("queue_check_for_update");
  ctx.state.backend.send(BackendCommand{commands::CheckForUpdate{false}});
}
// 27. The match view and its team summary start from their defaults: clock "0:00", no players,
// "0.0k" souls and "0 / 0 / 0" for both teams, an even share.
void default_team_summary(StartupContext& ctx) {
  ctx.step("default_team_summary");
  ctx.state.live_match.live_state = default_log_watcher_state();
  ctx.state.live_match.team_summary = TeamSummary{};
}
// The Info tab starts from the built-in hero rows and boon levels.
void build_info_view_state(StartupContext& ctx) {
  ctx.step("build_info_view_state");
  ctx.state.info = default_info_view_state();
}
void update_history_view_rows(StartupContext& ctx) {
  ctx.step("update_history_view_rows");
  vv::update_history_view_rows(ctx.state.hideout, ctx.state.history, ctx.state.catalog, ctx.state.replays, ctx.clock);
}
void request_map_bake(StartupContext& ctx) {
  ctx.step("request_map_bake");
  vv::request_map_bake(ctx.state);
}
void request_missing_images(StartupContext& ctx) {
  ctx.step("request_missing_images");
  vv::request_missing_images(ctx.state, ctx.env);
}
void start_hideout_scene_load(StartupContext& ctx) {
  ctx.step("start_hideout_scene_load");
  vv::start_hideout_scene_load(ctx.state);
}

}  // namespace vv::startup
