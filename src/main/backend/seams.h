#pragma once
// Operations of other modules that the backend service calls, in the form those modules will
// fill in. Until then each gives the empty answer it names and changes nothing on disk. The
// asset catalog and the match stores are the owners' own functions (src/api, src/history).
#include <filesystem>
#include <vector>

#include <asio.hpp>

#include "src/main/backend/backend_service.h"

namespace vv {

// Match history: no start-up sync yet.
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
