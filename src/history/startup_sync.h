#pragma once
// The history sync run once at backend start for the selected account: the steps of the
// match-end sync without focus, report or second pass, always with the detail refresh, ending
// with the user's newest local match the history still lacks. The profile is asked beside the
// replay-side steps and reported as soon as it comes, then once more at the end.
#include <asio/awaitable.hpp>

#include <filesystem>
#include <memory>
#include <optional>

#include "src/history/history_tasks.h"
#include "src/log_watcher/console_watch_paths.h"

namespace vv {

struct StartupSyncArgs {
  HistoryTaskEnv env;
  HistorySeams seams;
  std::filesystem::path data_dir;
  ConsoleWatchPaths history_paths;
  std::filesystem::path local_store_path;
  std::filesystem::path ingested_salts_path;
  std::optional<std::filesystem::path> steam_dir;
  HistoryAccount account;
  std::shared_ptr<LocalMatchList> local_matches;
  std::shared_ptr<const HeroNameMap> hero_names;
  std::shared_ptr<const RankAssetMap> ranks;
  std::shared_ptr<const ItemCatalog> items;
};

asio::awaitable<void> startup_history_sync(StartupSyncArgs args);

}  // namespace vv
