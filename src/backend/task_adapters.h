#pragma once
// The other modules' operations that the backend service calls, adapted to the backend's own types.
// The asset catalog and the match stores are the owners' own functions (src/api, src/history).
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <asio/awaitable.hpp>

#include "src/backend/backend_service.h"

namespace vv {

// Match details from the detail cache, local demos and Steam's HTTP cache for the history
// tasks (the replay domain is the API context's own).
asio::awaitable<std::unordered_set<uint64_t>> load_match_detail(
    std::optional<std::filesystem::path> steam_root, std::vector<uint64_t> match_ids, std::filesystem::path data_dir,
    std::filesystem::path console_log_path, std::filesystem::path local_store_path,
    std::shared_ptr<const HeroNameTable> hero_names, std::shared_ptr<const ItemTable> items,
    std::shared_ptr<Guarded<std::vector<LocalMatchSnapshot>>> local_matches, std::shared_ptr<ApiContext> api, Sender<BackendEvent> events,
    uint32_t account_id, std::string replay_domain);
// Hero builds: the builds worker with the real process list, clock and file copy.
asio::awaitable<void> builds_worker_task(BuildsWorkerArgs args);

// One handler per command kind, in kind order.
CommandHandlerTable default_command_handlers();

}  // namespace vv
