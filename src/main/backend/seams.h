#pragma once
// Operations of other modules that the backend service calls, in the form those modules will
// fill in. Until then each gives the empty answer it names and changes nothing on disk.
#include <filesystem>
#include <vector>

#include <asio.hpp>

#include "src/main/backend/backend_service.h"

namespace vv {

// Asset catalog: fails with "asset catalog is not built yet".
asio::awaitable<Result<AssetCatalogLists>> load_asset_catalog(ApiContext& api);
// Asset catalog: the built-in rank rows (none yet).
std::vector<RankAsset> builtin_rank_assets();

// Match history: empty stores; nothing is written.
std::vector<LocalMatchSnapshot> load_local_matches(const std::filesystem::path& path);
std::vector<WatchedMatchRecord> load_watched_matches(const std::filesystem::path& path);
asio::awaitable<void> periodic_history_sync(PeriodicHistorySyncArgs args);

// Live match: no archived rosters.
std::vector<ArchivedRoster> load_recent_rosters(const std::filesystem::path& data_dir,
                                                const std::filesystem::path& console_log_path);
// Console-log watch: a fresh tail state at offset 0.
ConsoleTailState scan_console_log_session(const std::filesystem::path& console_log_path,
                                          const std::filesystem::path& data_dir);

// Hero builds: ends at once (its channel then refuses the loop's builds commands).
asio::awaitable<void> builds_worker_task(BuildsWorkerArgs args);

// The two ticks of the loop.
asio::awaitable<void> live_state_tick(ServiceContext& ctx);
asio::awaitable<void> periodic_tick(ServiceContext& ctx);

// One handler per command kind, in kind order.
CommandHandlerTable default_command_handlers();

}  // namespace vv
