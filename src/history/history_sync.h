#pragma once
// The history sync run after a match ends or on the user's request: replay salts, the user's
// profile, the newest unindexed recent match labelled, covered rows dropped, the awaited
// match reported and, when the user asked, one status line. Something still pending gives one
// more pass 10 s later.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "src/history/history_tasks.h"
#include "src/log_watcher/console_watch_paths.h"

namespace vv {

inline constexpr auto kSyncShortPause = std::chrono::seconds(3);
inline constexpr auto kSyncSecondPassWait = std::chrono::seconds(10);

struct SyncMatchHistoryArgs {
  HistoryTaskEnv env;
  HistorySeams seams;
  std::optional<uint64_t> focus_match;
  bool report = false;  // the user asked: a status line and the detail refresh
  std::filesystem::path local_store_path;
  std::filesystem::path ingested_salts_path;
  ConsoleWatchPaths history_paths;  // roster archive, console.log, replays folder
  std::optional<std::filesystem::path> steam_dir;
  std::optional<HistoryAccount> account;
  std::shared_ptr<LocalMatchList> local_matches;
  std::shared_ptr<const HeroNameMap> hero_names;
  std::shared_ptr<const RankAssetMap> ranks;
  std::shared_ptr<const ItemCatalog> items;
  std::shared_ptr<ResolvedMatchIds> resolved_matches;
};

asio::awaitable<void> sync_match_history(SyncMatchHistoryArgs args);

// The known matches of a history for the recent-match search.
std::vector<KnownMatch> known_matches(const std::vector<MatchHistoryEntry>& history);

}  // namespace vv
