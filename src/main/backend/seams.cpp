#include "src/main/backend/seams.h"

namespace vv {

asio::awaitable<void> periodic_history_sync(PeriodicHistorySyncArgs) { co_return; }

std::vector<ArchivedRoster> load_recent_rosters(const std::filesystem::path&, const std::filesystem::path&) {
  return {};
}

ConsoleTailState scan_console_log_session(const std::filesystem::path& console_log_path,
                                          const std::filesystem::path&) {
  ConsoleTailState st;
  st.log_path = console_log_path;
  return st;
}

asio::awaitable<void> builds_worker_task(BuildsWorkerArgs) { co_return; }

asio::awaitable<void> live_state_tick(ServiceContext&) { co_return; }
asio::awaitable<void> periodic_tick(ServiceContext&) { co_return; }

}  // namespace vv
