// The service's default functions and the special members of their tables.
#include "src/main/backend/backend_service.h"

#include <random>

#include "src/history/local_match_store.h"
#include "src/history/watched_matches.h"
#include "src/main/backend/history_adapter.h"
#include "src/main/backend/salt_ingest.h"
#include "src/main/backend/task_adapters.h"
#include "src/main/backend/ticks.h"
#include "src/platform/environment.h"
#include "src/platform/firewall/firewall_selection.h"
#include "src/server_blocker/block_schedule.h"
#include "src/server_blocker/sdr_pops.h"

namespace vv {

// The special members are defaulted here and not in the class, so the member-wise copy, move and
// destroy code is generated in this source file alone.
BackendTasks::BackendTasks() = default;
BackendTasks::~BackendTasks() = default;
BackendTasks::BackendTasks(const BackendTasks&) = default;
BackendTasks::BackendTasks(BackendTasks&&) = default;
BackendTasks& BackendTasks::operator=(const BackendTasks&) = default;
BackendTasks& BackendTasks::operator=(BackendTasks&&) = default;

BackendServices::BackendServices() = default;
BackendServices::~BackendServices() = default;
BackendServices::BackendServices(const BackendServices&) = default;
BackendServices::BackendServices(BackendServices&&) = default;
BackendServices& BackendServices::operator=(const BackendServices&) = default;
BackendServices& BackendServices::operator=(BackendServices&&) = default;

// The lambdas run only when a caller invokes them, while the mod manager, task table, handlers and
// clock are built during this call.
BackendServices default_backend_services() {
  BackendServices s;
  s.build_http_client = [] { return http::HttpClient::build(); };
  s.load_asset_catalog = [](ApiContext& api) { return load_asset_catalog(api); };
  s.builtin_rank_assets = [] { return builtin_rank_assets(); };
  s.load_local_matches = [](const std::filesystem::path& p) { return load_local_matches(p); };
  s.load_watched_matches = [](const std::filesystem::path& p) { return load_watched_matches(p); };
  s.load_recent_rosters = &load_recent_rosters;
  s.scan_console_log_session = [](const std::filesystem::path& log, const std::filesystem::path& data_dir) {
    // The table entry takes a plain path, so the optional passed on is set even when that path is
    // empty.
    return scan_console_log_session(log, std::optional<std::filesystem::path>(data_dir));
  };
  s.load_sdr_pops = &load_sdr_pops;
  // The environment is read when the entry is called, not when the table is built.
  s.firewall = [] { return platform::select_firewall_backend(platform::process_environment()); };
  s.local_minute = [] { return current_local_minute(); };
  s.builds_worker_task = &builds_worker_task;
  s.startup_history_sync = [](StartupHistorySyncArgs args) { return startup_history_sync(std::move(args)); };
  s.load_match_detail = &load_match_detail;
  s.submit_replay_salts = &submit_replay_salts_and_notify;
  s.scan_httpcache = &scan_httpcache_salts;
  // When this holds no value, the config and mod handlers report the part as not built and return
  // without sending an event.
  s.mod_manager = make_mod_manager_ops();
  s.tasks = default_backend_tasks();
  s.live_state_tick = &live_state_tick;
  s.periodic_tick = &periodic_tick;
  s.handlers = default_command_handlers();
  // Copies of the table share this one clock object.
  s.clock = std::make_shared<SystemServiceClock>();
  // The generator is seeded once, here, and lives inside the lambda, which is mutable because a
  // draw advances it. A copy of the lambda takes the current state along, so both then yield the
  // same sequence. minstd_rand gives 1 to 2147483646, so the result is never 0.
  s.random = [rng = std::minstd_rand(std::random_device{}())]() mutable { return static_cast<uint32_t>(rng()); };
  return s;
}

}  // namespace vv
