#pragma once
// The backend service's context: what the loop alone owns, the collaborators it is given (so
// that tests can stand in for them) and the tasks its handlers start. The loop itself is in
// service_loop.h, its start-up in service_start_up.h, the handlers with their features.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include "src/api/asset_catalog.h"
#include "src/api/history_rows.h"
#include "src/backend/backend_link.h"
#include "src/backend/backend_shared.h"
#include "src/backend/serial_gate.h"
#include "src/backend/service_clock.h"
#include "src/config_manager/config_modes.h"
#include "src/config_manager/folder_check.h"
#include "src/config_manager/managed_mod.h"
#include "src/core/background_read.h"
#include "src/log_watcher/console_watcher.h"
#include "src/log_watcher/roster_archive.h"
#include "src/net/http_client.h"
#include "src/records/match_salts.h"
#include "src/runtime/runtime.h"

namespace vv {

inline constexpr auto kLiveTickPeriod = std::chrono::milliseconds(500);
inline constexpr auto kPeriodicTickPeriod = std::chrono::seconds(15);
inline constexpr auto kFirstPendingPollDelay = std::chrono::seconds(18);
inline constexpr uint64_t kPendingMatchMaxAge = 1800;  // seconds

// The one awaited match result and its retry schedule.
struct PendingMatchPoll {
  uint64_t match_id = 0;
  uint64_t attempts = 0;
  Instant started{};
  Instant next_attempt{};
};

namespace builds_worker {
struct Load {
  std::optional<Path> s2v_cli_path;
  uint32_t account_id = 0;
};
struct Save {
  HeroBuildsFile builds;
  uint64_t generation = 0;
};
struct ListBackups {
  HeroBuildsFile builds;
  std::optional<Path> s2v_cli_path;
};
}  // namespace builds_worker
// The builds worker's own channel: kinds 0 Load, 1 Save, 2 ListBackups.
using BuildsWorkerCommand = std::variant<builds_worker::Load, builds_worker::Save, builds_worker::ListBackups>;

// What the loop alone owns.
// Players asked again by themselves, and the matches whose saved details take what comes
// (oldest first).
struct PlayerReAskList {
  std::vector<uint32_t> accounts;
  std::vector<uint64_t> matches;
};

// The console log's reading out on a thread of its own (a game folder on a drive that stopped
// answering holds it in the kernel), with what it started from: a reading from before the
// watcher moved on is not taken.
struct ConsoleReadOut {
  BackgroundRead<ConsoleRead> read;
  std::filesystem::path path;
  uint64_t offset = 0;
  std::optional<FileNode> known;
};

struct LoopState {
  ConsoleWatcher console_tail;
  ConsoleReadOut console_read;
  // A scan of the log that did not answer in time; the watcher it gives is taken when it does.
  BackgroundRead<ConsoleWatcher> console_scan;
  LogWatcherState live_state;
  // Live-state tick bookkeeping.
  LivePhase previous_phase = LivePhase::Idle;
  std::optional<uint64_t> last_seen_match_id;
  std::optional<uint64_t> polled_match_id;
  HeroIdsByName hero_ids_by_name;
  std::optional<PendingMatchPoll> pending_match_poll;
  std::optional<BackendAccount> selected_account;
  Sender<BuildsWorkerCommand> builds_worker;
  // The game-config commands' turns: one apply at a time, in command order, off the loop.
  SerialGate game_config;
  // The asset lists that arrived (the tables and the window's catalog are built from them),
  // the lists asked in a task under way, and those whose failure the window was told.
  AssetCatalogLists asset_lists;
  AssetListSet asset_lists_asked;
  AssetListSet list_failures_told;
  // Asset-list and builds-catalog tasks under way; when none is left after a wake's asks went
  // out, and the builds catalog has read the lists once (it reads them after the asset tables,
  // as the window asks for it), the kept list bodies go.
  uint32_t list_readers = 0;
  bool builds_catalog_read = false;
  bool list_bodies_unread = false;
  // The failed asks asked again by themselves, the selected account's history rows that are
  // still without rosters and items, and the live board's players with a part of their profile
  // missing (the newest kLiveBoardReAskKeys, oldest first).
  ReAskSchedule re_asks;
  std::vector<uint64_t> unanswered_history_rows;
  std::vector<RosterProfileKey> unanswered_roster_profiles;
  // The shown matches' players whose Steam names did not come, with the matches whose saved
  // details hold them, and the live board's players whose Steam visibility did not come
  // (player_re_asks.h).
  PlayerReAskList unnamed;
  PlayerReAskList unknown_visibility;
  // The selected account's history rows whose items wait for an item list, and those of them
  // whose boxes say the list is being updated. Ids the rows named that a list in hand lacked
  // are asked for once in this run (a patch's new ids ask the list again, one it still lacks
  // after that does not); `lists_rechecked` are under way for them, `recheck_after` wait for
  // the ask under way to end first.
  HeldHistoryRows held_rows;
  // Rows let go with items the list did not know after it was asked again for them: their
  // purchases are kept, so that a later list that knows them (the assets service caught up with
  // the patch) fills them in; the list is asked again on the UnlistedItems schedule meanwhile.
  HeldHistoryRows unlisted_rows;
  std::set<uint64_t> rows_items_updating;
  std::set<uint32_t> items_asked_for, heroes_asked_for;
  AssetListSet lists_rechecked, recheck_after;
  // The ids a list is being asked again for, as the window was told them (ListsUpdating).
  std::set<uint32_t> heroes_rechecking, items_rechecking;
  // The selected account's history rows the community API has not stored yet, asked again on
  // the UnstoredRows schedule (until kUnstoredRowAsks asks; then Sync asks them).
  std::vector<uint64_t> unstored_history_rows;
  // What the window was last told of the slow asks (service_waits.h).
  backend_events::ServiceWaits waits_told;
};

struct ServiceContext;

// The tasks' arguments, defined with their tasks.
struct SyncMatchHistoryArgs;
struct PollPendingMatchArgs;
struct ResolvePendingMatchArgs;
struct FetchPlayersArgs;
struct DelayedProfileRefreshArgs;
struct SaltIngestProfileRefreshArgs;
struct RefreshHistoryRowsArgs;
struct AverageBadgesArgs;
struct DownloadReplayArgs;
struct FetchMatchMetadataArgs;
struct RefetchMatchMetadataArgs;
struct MatchDetailJoinArgs;
struct PlayerReAskArgs;  // player_re_asks.h
struct CachedDetailLoadArgs;
struct ServerBlockTaskArgs;
struct StartupHistorySyncArgs;  // history.h

struct BuildsWorkerArgs {
  Sender<BackendEvent> event_sender;
  std::filesystem::path data_dir;
  std::optional<std::filesystem::path> steam_root;
  Receiver<BuildsWorkerCommand> commands;
  std::shared_ptr<platform::GuiContext> gui_context;
  std::shared_ptr<BlockingPool> blocking;  // where the worker's jobs run
};

// Handles one command to its end (command_dispatch.h: the handler of the command's own type).
using CommandHandler = std::function<asio::awaitable<void>(ServiceContext&, BackendCommand)>;
using TickHandler = std::function<asio::awaitable<void>(ServiceContext&)>;

// The tasks the loop and its handlers start, detached; tests stand in to see what each is given.
struct BackendTasks {
  // Defined in backend_service.cpp, like those of BackendServices: the many function members
  // are then compiled once, not in every file that copies or drops a table.
  BackendTasks();
  ~BackendTasks();
  BackendTasks(const BackendTasks&);
  BackendTasks(BackendTasks&&);
  BackendTasks& operator=(const BackendTasks&);
  BackendTasks& operator=(BackendTasks&&);

  std::function<asio::awaitable<void>(SyncMatchHistoryArgs)> sync_match_history;
  std::function<asio::awaitable<void>(PollPendingMatchArgs)> poll_pending_match;
  std::function<asio::awaitable<void>(ResolvePendingMatchArgs)> resolve_pending_match;
  std::function<asio::awaitable<void>(FetchPlayersArgs)> fetch_players_task;
  std::function<asio::awaitable<void>(DelayedProfileRefreshArgs)> delayed_profile_refresh;
  std::function<asio::awaitable<void>(SaltIngestProfileRefreshArgs)> salt_ingest_profile_refresh;
  std::function<asio::awaitable<void>(RefreshHistoryRowsArgs)> refresh_history_rows_task;
  std::function<asio::awaitable<void>(AverageBadgesArgs)> average_badges_task;
  std::function<asio::awaitable<void>(DownloadReplayArgs)> download_replay;
  std::function<asio::awaitable<void>(FetchMatchMetadataArgs)> fetch_match_metadata_task;
  std::function<asio::awaitable<void>(RefetchMatchMetadataArgs)> refetch_match_metadata_task;
  std::function<asio::awaitable<void>(MatchDetailJoinArgs)> match_detail_join_task;
  std::function<asio::awaitable<void>(CachedDetailLoadArgs)> downloaded_replay_detail_task;
  std::function<asio::awaitable<void>(PlayerReAskArgs)> player_names_task;
  std::function<asio::awaitable<void>(PlayerReAskArgs)> profile_visibility_task;
  // The 15 s tick's server-block run.
  std::function<asio::awaitable<void>(ServerBlockTaskArgs)> silent_server_block_run;
};

// The mod-manager operations the game-config handlers call. Each blocks (an apply may unpack a
// pack), so the handlers run them on the blocking pool.
struct ModManagerOps {
  // Each opens the game folder's record once; what that found for the player goes into the
  // notice (the answer's), whatever the outcome.
  // ApplyConfigMode: the mods list and status text, or the failure text.
  std::function<Result<ConfigApplyOutcome>(const ModManagerPaths&, const commands::ApplyConfigMode&, std::string& notice)>
      apply_config_mode;
  // SetModEnabled, ImportVpk, DeleteMod and ChooseModVersion: the new mods list with what could not
  // be done, or the failure text.
  std::function<Result<ModsAnswer>(const ModManagerPaths&, const commands::SetModEnabled&, std::string& notice)>
      set_mod_enabled;
  std::function<Result<ModsAnswer>(const ModManagerPaths&, const commands::ImportVpk&, std::string& notice)> import_vpk;
  std::function<Result<ModsAnswer>(const ModManagerPaths&, const commands::DeleteMod&, std::string& notice)> delete_mod;
  // CheckGameFolder: the folder's mods once what was not known of them is read.
  std::function<GameFolderMods(const ModManagerPaths&, const commands::CheckGameFolder&)> check_game_folder;
  std::function<Result<ModsAnswer>(const ModManagerPaths&, const commands::ChooseModVersion&, std::string& notice)>
      choose_mod_version;
  // Whether the game runs; while it does the four are refused and change nothing. None: never.
  std::function<bool()> game_running;
};

// The service's collaborators, injected so that tests can stand in for them.
struct BackendServices {
  BackendServices();
  ~BackendServices();
  BackendServices(const BackendServices&);
  BackendServices(BackendServices&&);
  BackendServices& operator=(const BackendServices&);
  BackendServices& operator=(BackendServices&&);

  std::function<Result<http::HttpClient>()> build_http_client;
  std::function<asio::awaitable<AssetCatalogLists>(ApiContext&, AssetListSet)> load_asset_catalog;
  std::function<std::vector<RankAsset>()> builtin_rank_assets;
  std::function<std::vector<LocalMatchSnapshot>(const std::filesystem::path&)> load_local_matches;
  std::function<std::vector<WatchedMatchRecord>(const std::filesystem::path&)> load_watched_matches;
  std::function<std::vector<ArchivedRoster>(const std::filesystem::path& data_dir, const std::filesystem::path& log)>
      load_recent_rosters;
  std::function<ConsoleWatcher(const std::filesystem::path& log, const std::filesystem::path& data_dir)>
      scan_console_log_session;
  // One reading of the log's new bytes (read_console_bytes); it runs on a thread of its own.
  std::function<ConsoleRead(const std::filesystem::path& log, uint64_t offset, std::optional<FileNode> known,
                            uint64_t max_bytes)>
      read_console_bytes;
  std::function<SdrPopList(const std::filesystem::path& data_dir)> load_sdr_pops;
  // The server block's firewall and the local minute of the day.
  std::function<std::shared_ptr<platform::FirewallBackend>()> firewall;
  std::function<uint16_t()> local_minute;
  std::function<asio::awaitable<void>(BuildsWorkerArgs)> builds_worker_task;
  std::function<asio::awaitable<void>(StartupHistorySyncArgs)> startup_history_sync;
  // Replay-side steps of the history tasks; each takes the replay domain last.
  std::function<asio::awaitable<std::unordered_set<uint64_t>>(
      std::optional<std::filesystem::path> steam_root, std::vector<uint64_t> match_ids, std::filesystem::path data_dir,
      std::filesystem::path console_log_path, std::filesystem::path local_store_path,
      std::shared_ptr<const HeroNameTable> hero_names, std::shared_ptr<const ItemTable> items,
      std::shared_ptr<Guarded<std::vector<LocalMatchSnapshot>>> local_matches, std::shared_ptr<ApiContext> api, Sender<BackendEvent> events,
      uint32_t account_id, std::string replay_domain)>
      load_match_detail;
  std::function<asio::awaitable<bool>(std::optional<std::filesystem::path> steam_root,
                                      std::filesystem::path ingested_salts_path, std::shared_ptr<ApiContext> api,
                                      std::shared_ptr<Guarded<IngestStore>> submitted, Sender<BackendEvent> events,
                                      std::shared_ptr<platform::GuiContext> gui, std::string replay_domain)>
      submit_replay_salts;
  // Blocking: run off the I/O workers.
  std::function<Result<std::vector<MatchSaltsInfo>>(const std::filesystem::path& steam_root,
                                                    const std::string& replay_domain)>
      scan_httpcache;
  // The game-config commands' file work; without it they say once that they are not built.
  std::optional<ModManagerOps> mod_manager;
  BackendTasks tasks;
  TickHandler live_state_tick;
  TickHandler periodic_tick;
  // Every command goes here; the default is the handler of the command's own type.
  CommandHandler handle_command;
  std::shared_ptr<ServiceClock> clock;
  // Picks the first source each wait looks at (taken modulo 3).
  std::function<uint32_t()> random;
};

struct ServiceContext {
  BackendInputs& inputs;
  BackendRuntime& runtime;
  const BackendServices& services;
  ServiceClock& clock;
  BackendShared shared;
  LoopState loop;

  platform::GuiContext* gui() const { return inputs.gui_context.get(); }
};

// Starts one of the BackendTasks with `args`, detached; nothing when the task is not set.
template <class Args>
void spawn_task(ServiceContext& ctx, const std::function<asio::awaitable<void>(Args)>& task, Args args) {
  if (task) ctx.runtime.spawn(task(std::move(args)));
}

}  // namespace vv
