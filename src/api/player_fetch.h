#pragma once
// Player reads of the community API: match history (cached 600 s), Steam profile visibility
// (cached a day) and the profile summary built from four answers.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "src/api/api_context.h"
#include "src/api/api_records.h"
#include "src/records/assets.h"
#include "src/records/match_history_entry.h"
#include "src/records/profile_records.h"

namespace vv {

using HeroNameMap = std::unordered_map<uint32_t, std::string>;
using RankAssetMap = std::unordered_map<uint32_t, RankAsset>;

inline constexpr const char* kUnrankedColor = "#7B8499";

std::filesystem::path history_cache_path(const std::filesystem::path& cache_dir, uint32_t account_id);
std::filesystem::path privacy_cache_path(const std::filesystem::path& cache_dir, uint64_t steam_id64);
std::filesystem::path profile_summary_path(const std::filesystem::path& cache_dir, uint32_t account_id);

// Newest start_time first; equal times keep their order.
void sort_history_newest_first(std::vector<MatchHistoryEntry>& rows);

asio::awaitable<Result<std::vector<MatchHistoryEntry>>> fetch_match_history(ApiContext& ctx, uint32_t account_id,
                                                                             bool force_refetch);
// The per-player history task: (account, result).
asio::awaitable<std::pair<uint32_t, Result<std::vector<MatchHistoryEntry>>>> fetch_history_task(
    std::shared_ptr<ApiContext> ctx, uint32_t account_id);

// The word inside the page's <privacyState> element, case-insensitive.
SteamVisibility parse_privacy_state(std::string_view body);
asio::awaitable<std::pair<uint32_t, SteamVisibility>> fetch_steam_privacy(ApiContext& ctx, uint32_t account_id,
                                                                          uint64_t steam_id64);

// The summary from whatever arrived; an absent list stands for a failed or missing answer.
LocalProfileSummary build_profile_summary(uint32_t account_id,
                                          const std::optional<std::vector<PlayerSteamInfo>>& steam,
                                          const std::optional<std::vector<PlayerRankInfo>>& ranks,
                                          const std::optional<std::vector<PlayerHeroStat>>& hero_stats,
                                          const Result<std::vector<MatchHistoryEntry>>& history,
                                          const HeroNameMap& hero_names, const RankAssetMap& rank_map,
                                          std::string_view fallback_name);

asio::awaitable<LocalProfileSummary> fetch_player_profiles(ApiContext& ctx, std::shared_ptr<const HeroNameMap> hero_names,
                                                           std::shared_ptr<const RankAssetMap> rank_map,
                                                           uint32_t account_id, std::string fallback_name,
                                                           bool force_refetch);

}  // namespace vv
