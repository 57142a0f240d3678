#pragma once
// The five small fetch tasks of the match history: the profile, its delayed and salt-ingest
// refreshes, the history rows and the average badges. Each reports through the sink and asks
// for a repaint.
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/history/history_tasks.h"

namespace vv {

struct FetchPlayersArgs {
  HistoryTaskEnv env;
  std::string display_name;
  uint32_t account_id = 0;
  std::shared_ptr<const HeroNameMap> hero_names;
  std::shared_ptr<const RankAssetMap> ranks;
  // The history asked past a fresh cached copy: a re-ask after the history's refresh failed
  // (the copy holds the rows that were not refreshed).
  bool force_refetch = false;
};
// One profile fetch, answered with its profile.
asio::awaitable<void> fetch_players_task(FetchPlayersArgs args);

struct DelayedProfileRefreshArgs {
  HistoryTaskEnv env;
  std::filesystem::path local_store_path;
  std::optional<HistoryAccount> profile_request;
  std::shared_ptr<const HeroNameMap> hero_names;
  std::shared_ptr<const RankAssetMap> ranks;
  std::shared_ptr<LocalMatchList> local_matches;
};
inline constexpr auto kDelayedProfileRefreshWait = std::chrono::seconds(45);
// 45 s after a match without id ended: the requested profile, refetched, prunes the rows it covers.
asio::awaitable<void> delayed_profile_refresh(DelayedProfileRefreshArgs args);

struct SaltIngestProfileRefreshArgs {
  HistoryTaskEnv env;
  HistorySeams seams;  // submit_replay_salts
  std::optional<HistoryAccount> profile_request;
  std::shared_ptr<const HeroNameMap> hero_names;
  std::shared_ptr<const RankAssetMap> ranks;
};
// New replay salts submitted: 3 s later the requested profile, refetched.
asio::awaitable<void> salt_ingest_profile_refresh(SaltIngestProfileRefreshArgs args);

struct RefreshHistoryRowsArgs {
  HistoryTaskEnv env;
  std::vector<uint64_t> match_ids;
  uint32_t account_id = 0;
  std::shared_ptr<const ItemCatalog> items;
};
// The rows' extras, their end items and the names of their players, told as they come, then
// once more whole with nothing more coming.
asio::awaitable<void> refresh_history_rows_task(RefreshHistoryRowsArgs args);
// One HistoryRows report of `rows` (their end items only when `items_known`) and a repaint.
void report_history_rows(HistoryEventSink& sink, uint32_t account_id, const HistoryRowMap& rows, bool items_known,
                         std::optional<HistoryRowsProgress> progress);

struct AverageBadgesArgs {
  HistoryTaskEnv env;
  std::vector<RosterProfileKey> players;
  std::shared_ptr<const HeroNameMap> hero_names;
  RankDisplayFn rank_display;  // the rank catalog's names and colours
};
asio::awaitable<void> average_badges_task(AverageBadgesArgs args);

}  // namespace vv
