// The player's profile summary fetched: its four answers together, then built and cached.
#include "src/api/player_fetch.h"

#include <system_error>

#include <fmt/format.h>

#include "src/api/api_request.h"
#include "src/core/atomic_file.h"
#include "src/runtime/async_tools.h"

namespace vv {

asio::awaitable<LocalProfileSummary> fetch_player_profiles(ApiContext& ctx, std::shared_ptr<const HeroNameMap> hero_names,
                                                           std::shared_ptr<const RankAssetMap> rank_map,
                                                           uint32_t account_id, std::string fallback_name,
                                                           bool force_refetch) {
  const std::string& base = ctx.endpoints.community_api;
  auto [steam, ranks, stats, fetched] = co_await run_together(
      get_json<std::vector<PlayerSteamInfo>>(ctx, fmt::format("{}/v1/players/steam?account_ids={}", base, account_id)),
      get_json<std::vector<PlayerRankInfo>>(ctx, fmt::format("{}/v1/players/mmr?account_ids={}", base, account_id)),
      get_json<std::vector<PlayerHeroStat>>(ctx, fmt::format("{}/v1/players/hero-stats?account_ids={}", base, account_id)),
      fetch_match_history(ctx, account_id, force_refetch));
  auto ok_or_none = [](auto& r) { return r ? std::optional(std::move(*r)) : std::nullopt; };
  static const HeroNameMap kNoHeroes;
  static const RankAssetMap kNoRanks;
  const Result<std::vector<MatchHistoryEntry>>& history = fetched.rows;
  LocalProfileSummary summary =
      build_profile_summary(account_id, ok_or_none(steam), ok_or_none(ranks), ok_or_none(stats), history,
                            hero_names ? *hero_names : kNoHeroes, rank_map ? *rank_map : kNoRanks, fallback_name);
  // Rows kept from the stored form or the cache: on screen, with why they were not refreshed.
  if (history && fetched.refresh_error) summary.error = kept_history_text(*fetched.refresh_error);
  if (history || summary.total_games > 0) {
    const auto path = profile_summary_path(ctx.cache_dir, account_id);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    (void)write_file_atomic(path, serialize_local_profile_summary(summary));  // a failed cache write is not reported
  }
  co_return summary;
}

}  // namespace vv
