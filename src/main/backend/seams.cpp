/*
 * Provides two functions for the backend: load_match_detail reports its name through
 * report_not_built and yields an empty set, and builds_worker_task forwards to run_builds_worker.
 */
#include "src/main/backend/seams.h"

#include "src/core/not_built.h"
#include "src/main/backend/builds_worker.h"

namespace vv {

asio::awaitable<std::unordered_set<uint64_t>> load_match_detail(
    std::optional<std::filesystem::path>, std::vector<uint64_t>, std::filesystem::path, std::filesystem::path,
    std::filesystem::path, std::shared_ptr<const HeroNameTable>, std::shared_ptr<const ItemTable>,
    std::shared_ptr<LocalMatchList>, std::shared_ptr<ApiContext>, Sender<BackendEvent>, uint32_t, std::string) {
  report_not_built("load_match_detail");
  co_return std::unordered_set<uint64_t>{};
}

// Not a coroutine itself: it returns the worker's awaitable, with args already moved into that
// call.
asio::awaitable<void> builds_worker_task(BuildsWorkerArgs args) {
  return run_builds_worker(std::move(args), default_builds_save_deps());
}

}  // namespace vv
