/*
 * Adapts two backend operations to the functions that do the work. The history tasks' long
 * argument list is packed into one DetailBackfillInput with an event sink beside it, and the
 * builds worker is started with its default dependencies. Arguments are moved through and nothing
 * is kept between calls.
 */
#include "src/backend/task_adapters.h"

#include "src/backend/builds.h"
#include "src/backend/history_adapter.h"
#include "src/replays/acquisition/detail_backfill.h"

namespace vv {

asio::awaitable<std::unordered_set<uint64_t>> load_match_detail(
    std::optional<std::filesystem::path> steam_root, std::vector<uint64_t> match_ids, std::filesystem::path data_dir,
    std::filesystem::path console_log_path, std::filesystem::path local_store_path,
    std::shared_ptr<const HeroNameTable> hero_names, std::shared_ptr<const ItemTable> items,
    std::shared_ptr<LocalMatchList> local_matches, std::shared_ptr<ApiContext> api, Sender<BackendEvent> events,
    uint32_t account_id, std::string) {
  DetailBackfillInput in;
  in.match_ids = std::move(match_ids);
  in.data_dir = std::move(data_dir);
  // An empty path is not assigned, so the field keeps its default and does not name an empty file.
  if (!console_log_path.empty()) in.console_log_path = std::move(console_log_path);
  in.steam_root = std::move(steam_root);
  in.local_matches_path = std::move(local_store_path);
  in.hero_names = std::move(hero_names);
  in.items = std::move(items);
  in.local_matches = std::move(local_matches);
  in.api = std::move(api);
  in.account_id = account_id;
  // The history tasks that call this repaint themselves.
  auto sink = std::make_shared<BackendHistorySink>(std::move(events), nullptr);
  // The two arguments select the overload taking a DetailBackfillInput, so this is no recursion.
  co_return co_await vv::load_match_detail(std::move(in), std::move(sink));
}

asio::awaitable<void> builds_worker_task(BuildsWorkerArgs args) {
  return run_builds_worker(std::move(args), default_builds_save_deps());
}

}  // namespace vv
