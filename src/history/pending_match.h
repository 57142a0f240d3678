#pragma once
// A just-ended match until the community API lists it: one timed poll of the awaited match,
// and the resolution the user starts from a pending row (cached detail, replay salts, Valve's
// metadata, the community API, and the removal of a match that never was played).
#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "src/history/history_tasks.h"

namespace vv {

inline constexpr auto kPollIndexedPause = std::chrono::seconds(2);

struct PollPendingMatchArgs {
  HistoryTaskEnv env;
  std::filesystem::path local_store_path;
  std::optional<HistoryAccount> profile_request;
  std::shared_ptr<LocalMatchList> local_matches;
  std::shared_ptr<const HeroNameMap> hero_names;
  std::shared_ptr<const RankAssetMap> ranks;
  std::shared_ptr<const ItemCatalog> items;
  std::shared_ptr<ResolvedMatchIds> resolved_matches;
  uint64_t match_id = 0;
  uint64_t attempt = 1;     // 1 for the match's first poll
  uint64_t backoff_s = 20;  // the wait before the next poll
};
asio::awaitable<void> poll_pending_match(PollPendingMatchArgs args);

struct ResolvePendingMatchArgs {
  HistoryTaskEnv env;
  HistorySeams seams;
  std::string display_name;
  uint64_t match_id = 0;
  uint32_t account_id = 0;  // 0: no profile selected
  std::filesystem::path data_dir;
  std::filesystem::path console_log_path;
  std::filesystem::path local_store_path;
  std::filesystem::path ingested_salts_path;
  std::optional<std::filesystem::path> steam_dir;
  std::shared_ptr<LocalMatchList> local_matches;
  std::shared_ptr<const HeroNameMap> hero_names;
  std::shared_ptr<const RankAssetMap> ranks;
  std::shared_ptr<const ItemCatalog> items;
  std::shared_ptr<ResolvedMatchIds> resolved_matches;
};
// Ends with exactly one PendingChecked.
asio::awaitable<void> resolve_pending_match(ResolvePendingMatchArgs args);

}  // namespace vv
