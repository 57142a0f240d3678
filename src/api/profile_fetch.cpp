// The player's profile summary fetched: its four answers together, then built and cached.
#include "src/api/player_fetch.h"

#include <system_error>

#include <fmt/format.h>

#include "src/api/api_errors.h"
#include "src/api/api_request.h"
#include "src/core/atomic_file.h"
#include "src/core/player_message.h"
#include "src/records/json/cache_file.h"
#include "src/runtime/async_tools.h"

namespace vv {
namespace {

// The summary this program saved last time, if it reads.
std::optional<LocalProfileSummary> saved_summary(const std::filesystem::path& path, uint32_t account_id) {
  auto text = json::read_utf8_file(path);
  if (!text) return std::nullopt;
  auto saved = deserialize_local_profile_summary(*text);
  if (!saved || saved->account_id != account_id) return std::nullopt;
  return std::move(*saved);
}

// The saved name and avatar as the Steam answer would give them.
std::vector<PlayerSteamInfo> saved_steam_row(const LocalProfileSummary& saved) {
  if (saved.persona_name.empty()) return {};
  PlayerSteamInfo row;
  row.account_id = saved.account_id;
  row.personaname = saved.persona_name;
  if (saved.avatar_url) row.avatarmedium = *saved.avatar_url;
  return {row};
}

std::vector<PlayerRankInfo> saved_rank_row(const LocalProfileSummary& saved) {
  if (saved.rank_tier == 0) return {};
  PlayerRankInfo row;
  row.account_id = saved.account_id;
  row.rank = saved.rank_tier;
  row.subrank = saved.rank_subrank;
  return {row};
}

}  // namespace

asio::awaitable<LocalProfileSummary> fetch_player_profiles(ApiContext& ctx, std::shared_ptr<const HeroNameMap> hero_names,
                                                           std::shared_ptr<const RankAssetMap> rank_map,
                                                           uint32_t account_id, std::string fallback_name,
                                                           bool force_refetch) {
  const std::string& base = ctx.endpoints.community_api;
  auto [steam, ranks, stats, fetched] = co_await run_together(
      get_json_entries<PlayerSteamInfo>(ctx, fmt::format("{}/v1/players/steam?account_ids={}", base, account_id)),
      get_json<std::vector<PlayerRankInfo>>(ctx, fmt::format("{}/v1/players/mmr?account_ids={}", base, account_id)),
      get_json<std::vector<PlayerHeroStat>>(ctx, fmt::format("{}/v1/players/hero-stats?account_ids={}", base, account_id)),
      fetch_match_history(ctx, account_id, force_refetch));
  const auto path = profile_summary_path(ctx.cache_dir, account_id);
  // A part that failed keeps what was saved of it: the name, the rank and the match count.
  std::optional<std::string> not_updated;
  for (const std::string* e : {steam ? nullptr : &steam.error(), ranks ? nullptr : &ranks.error(),
                               stats ? nullptr : &stats.error()})
    if (e && !not_updated) not_updated = *e;
  const std::optional<LocalProfileSummary> saved =
      not_updated ? saved_summary(path, account_id) : std::nullopt;
  auto ok_or_none = [](auto& r) { return r ? std::optional(std::move(*r)) : std::nullopt; };
  std::optional<std::vector<PlayerSteamInfo>> steam_rows = ok_or_none(steam);
  std::optional<std::vector<PlayerRankInfo>> rank_rows = ok_or_none(ranks);
  if (saved && !steam_rows) steam_rows = saved_steam_row(*saved);
  if (saved && !rank_rows) rank_rows = saved_rank_row(*saved);
  static const HeroNameMap kNoHeroes;
  static const RankAssetMap kNoRanks;
  const Result<std::vector<MatchHistoryEntry>>& history = fetched.rows;
  LocalProfileSummary summary =
      build_profile_summary(account_id, steam_rows, rank_rows, ok_or_none(stats), history,
                            hero_names ? *hero_names : kNoHeroes, rank_map ? *rank_map : kNoRanks, fallback_name);
  if (saved && !stats) {
    summary.total_games = saved->total_games;
    for (const auto& [hero, stat] : saved->hero_stats_by_id) summary.hero_stats_by_id.insert_or_assign(hero, stat);
  }
  // Rows kept from the stored form or the cache: on screen, with why they were not refreshed.
  if (history && fetched.refresh_error) summary.error = kept_history_text(*fetched.refresh_error);
  if (not_updated && !summary.error) {
    const std::string text = player_error_text("your profile", *not_updated);
    const PlayerMessage m = split_player_message(text);
    summary.error = join_player_message(
        fmt::format("{} {}", m.sentence, saved ? "Showing what was saved before." : "Showing what is known."),
        m.detail);
  }
  if (history || summary.total_games > 0) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    (void)write_file_atomic(path, serialize_local_profile_summary(summary));  // a failed cache write is not reported
  }
  co_return summary;
}

}  // namespace vv
