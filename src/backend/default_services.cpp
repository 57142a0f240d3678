/*
 * Fills the tables of callables through which the service reaches its collaborators. The task
 * table becomes one member of the larger services table, so a caller needs only the latter and can
 * replace single entries in it. Assembling the tables builds no HTTP client, loads no file and
 * starts no task; that happens when an entry is called. The clock and the random generator are the
 * exceptions, being created at once.
 */
#include "src/backend/default_services.h"

#include <random>

#include "src/api/api_request.h"
#include "src/backend/builds.h"
#include "src/backend/command_dispatch.h"
#include "src/backend/game_config.h"
#include "src/backend/history.h"
#include "src/backend/live_match.h"
#include "src/backend/lookup.h"
#include "src/backend/replays.h"
#include "src/backend/server_block.h"
#include "src/backend/service_loop.h"
#include "src/history/history_fetch_tasks.h"
#include "src/history/history_sync.h"
#include "src/history/local_match_store.h"
#include "src/history/pending_match.h"
#include "src/history/watched_matches.h"
#include "src/platform/environment.h"
#include "src/platform/firewall/firewall_selection.h"
#include "src/server_blocker/block_schedule.h"
#include "src/server_blocker/sdr_pops.h"

namespace vv {

// Each entry takes its argument bundle by value and moves it on to the function, so a caller gives
// up the bundle when it moves it in.
BackendTasks default_backend_tasks() {
  BackendTasks t;
  t.sync_match_history = [](SyncMatchHistoryArgs a) { return sync_match_history(std::move(a)); };
  t.poll_pending_match = [](PollPendingMatchArgs a) { return poll_pending_match(std::move(a)); };
  t.resolve_pending_match = [](ResolvePendingMatchArgs a) { return resolve_pending_match(std::move(a)); };
  t.fetch_players_task = [](FetchPlayersArgs a) { return fetch_players_task(std::move(a)); };
  t.delayed_profile_refresh = [](DelayedProfileRefreshArgs a) { return delayed_profile_refresh(std::move(a)); };
  t.salt_ingest_profile_refresh = [](SaltIngestProfileRefreshArgs a) {
    return salt_ingest_profile_refresh(std::move(a));
  };
  t.refresh_history_rows_task = [](RefreshHistoryRowsArgs a) { return refresh_history_rows_task(std::move(a)); };
  t.average_badges_task = [](AverageBadgesArgs a) { return average_badges_task(std::move(a)); };
  t.download_replay = [](DownloadReplayArgs a) { return download_replay(std::move(a)); };
  t.fetch_match_metadata_task = [](FetchMatchMetadataArgs a) { return fetch_match_metadata_task(std::move(a)); };
  t.refetch_match_metadata_task = [](RefetchMatchMetadataArgs a) { return refetch_match_metadata_task(std::move(a)); };
  t.match_detail_join_task = [](MatchDetailJoinArgs a) { return match_detail_join_task(std::move(a)); };
  t.downloaded_replay_detail_task = [](CachedDetailLoadArgs a) {
    return downloaded_replay_detail_task(std::move(a));
  };
  // This entry and the next take the same argument type, so swapping the two functions would still
  // compile.
  t.player_names_task = [](PlayerReAskArgs a) { return player_names_task(std::move(a)); };
  t.profile_visibility_task = [](PlayerReAskArgs a) { return profile_visibility_task(std::move(a)); };
  t.silent_server_block_run = [](ServerBlockTaskArgs a) { return silent_server_block_run(std::move(a)); };
  return t;
}

BackendServices default_backend_services() {
  BackendServices s;
  // The client options are worked out at each call, not when the table is filled.
  s.build_http_client = [] { return http::HttpClient::build(service_client_options()); };
  // The API context passes through by reference and must stay alive for as long as the returned
  // work uses it.
  s.load_asset_catalog = [](ApiContext& api, AssetListSet lists) { return load_asset_catalog(api, lists); };
  s.builtin_rank_assets = [] { return builtin_rank_assets(); };
  s.load_local_matches = [](const std::filesystem::path& p) { return load_local_matches(p); };
  s.load_watched_matches = [](const std::filesystem::path& p) { return load_watched_matches(p); };
  s.load_recent_rosters = &load_recent_rosters;
  // The scan takes an optional data folder; through this entry it is always given one.
  s.scan_console_log_session = [](const std::filesystem::path& log, const std::filesystem::path& data_dir) {
    return scan_console_log_session(log, std::optional<std::filesystem::path>(data_dir));
  };
  s.read_console_bytes = [](const std::filesystem::path& log, uint64_t offset, std::optional<FileNode> known,
                            uint64_t max_bytes) { return read_console_bytes(log, offset, known, max_bytes); };
  s.load_sdr_pops = &load_sdr_pops;
  // The environment is read when the backend is asked for, so the choice reflects the process at
  // that moment.
  s.firewall = [] { return platform::select_firewall_backend(platform::process_environment()); };
  s.local_minute = [] { return current_local_minute(); };
  s.builds_worker_task = &builds_worker_task;
  s.startup_history_sync = [](StartupHistorySyncArgs args) { return startup_history_sync(std::move(args)); };
  s.load_match_detail = &load_match_detail;
  s.submit_replay_salts = &submit_replay_salts_and_notify;
  s.scan_httpcache = &scan_httpcache_salts;
  s.mod_manager = make_mod_manager_ops();
  s.tasks = default_backend_tasks();
  s.live_state_tick = &live_state_tick;
  s.periodic_tick = &periodic_tick;
  s.handle_command = &handle_command;
  s.clock = std::make_shared<SystemServiceClock>();
  // The engine is seeded once and keeps its state inside the closure, hence mutable. A copy of the
  // closure copies that state too, and both would then give the same sequence. minstd_rand yields
  // 1 to 2147483646, so the cast loses nothing, but 0 and the upper half of uint32_t do not occur.
  s.random = [rng = std::minstd_rand(std::random_device{}())]() mutable { return static_cast<uint32_t>(rng()); };
  return s;
}

}  // namespace vv
