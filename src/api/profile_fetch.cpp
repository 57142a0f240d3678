// The player's profile summary fetched: its four answers together, then built and cached.
#include "src/api/player_fetch.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "src/api/api_errors.h"
#include "src/api/api_request.h"
#include "src/core/atomic_file.h"
#include "src/core/store_file.h"
#include "src/core/text.h"
#include "src/records/json/cache_file.h"
#include "src/runtime/async_tools.h"

namespace vv {
namespace {

// The summary this program saved last time, if it reads. One that is there and does not read is
// set aside through the store ("{name}.invalid-{unix seconds}"; nothing of it is kept); `blocked`
// when that failed and the file is still there (it is then not written over).
std::optional<LocalProfileSummary> saved_summary(ApiContext& ctx, const std::filesystem::path& path,
                                                 uint32_t account_id, bool& blocked) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(ctx.system_now().time_since_epoch()).count();
  using Saved = std::optional<LocalProfileSummary>;
  StoreOpen<Saved> opened = open_store<Saved>(
      path, StoreKind::Cache, static_cast<uint64_t>(std::max<int64_t>(now, 0)),
      [](std::string_view bytes) {
        StoreRead<Saved> out;
        auto read = is_valid_utf8(bytes) ? deserialize_local_profile_summary(bytes)
                                         : Result<LocalProfileSummary>(fail("stream did not contain valid UTF-8"));
        if (read) out.value = std::move(*read);
        else out = StoreRead<Saved>{std::nullopt, false, false, {std::move(read.error())}};
        return out;
      },
      [](const Saved&) { return std::string(); });
  if (opened.damage) {
    const StoreDamage& d = *opened.damage;
    log_api_failure(fmt::format("Saved profile {} did not read ({}): {}", path.string(), fmt::join(d.faults, "; "),
                                !d.kept_as.empty() ? "kept as " + d.kept_as.filename().string()
                                : d.failure        ? "not set aside: " + d.failure->message
                                                   : std::string("gone")));
    blocked = opened.file.blocked.has_value();
    return std::nullopt;
  }
  if (!opened.value || opened.value->account_id != account_id) return std::nullopt;
  return std::move(opened.value);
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

// The saved hero statistics, top heroes and favourite in place of the ones a missing answer
// could not give; the favourite the history names stays, with the saved statistics behind it.
void keep_saved_hero_stats(LocalProfileSummary& summary, const LocalProfileSummary& saved, const HeroNameMap& names) {
  summary.total_games = saved.total_games;
  for (const auto& [hero, stat] : saved.hero_stats_by_id) summary.hero_stats_by_id.insert_or_assign(hero, stat);
  if (!summary.favorite_hero_id && saved.favorite_hero_id) {
    summary.favorite_hero_id = saved.favorite_hero_id;
    auto it = names.find(*saved.favorite_hero_id);
    summary.favorite_hero_name = it != names.end() ? it->second : saved.favorite_hero_name;
  }
  if (summary.favorite_hero_id) {
    if (auto st = summary.hero_stats_by_id.find(*summary.favorite_hero_id); st != summary.hero_stats_by_id.end()) {
      summary.favorite_hero_games = st->second.games;
      summary.favorite_hero_winrate = st->second.winrate;
      summary.favorite_hero_kda = st->second.kda;
    }
  }
  std::vector<uint32_t> top;
  if (summary.favorite_hero_id) top.push_back(*summary.favorite_hero_id);
  for (uint32_t hero : saved.top_3_hero_ids)
    if (top.size() < 3 && std::find(top.begin(), top.end(), hero) == top.end()) top.push_back(hero);
  summary.top_3_hero_ids = std::move(top);
}

}  // namespace

asio::awaitable<LocalProfileSummary> fetch_player_profiles(ApiContext& ctx, std::shared_ptr<const HeroNameMap> hero_names,
                                                           std::shared_ptr<const RankAssetMap> rank_map,
                                                           uint32_t account_id, std::string fallback_name,
                                                           bool force_refetch) {
  const std::string& base = ctx.endpoints.community_api;
  auto [steam, ranks, stats, fetched] = co_await run_together(
      get_json_entries<PlayerSteamInfo>(ctx, fmt::format("{}/v1/players/steam?account_ids={}", base, account_id)),
      get_json_entries<PlayerRankInfo>(ctx, fmt::format("{}/v1/players/mmr?account_ids={}", base, account_id)),
      get_json_entries<PlayerHeroStat>(ctx, fmt::format("{}/v1/players/hero-stats?account_ids={}", base, account_id)),
      fetch_match_history(ctx, account_id, force_refetch));
  const auto path = profile_summary_path(ctx.cache_dir, account_id);
  static const HeroNameMap kNoHeroes;
  static const RankAssetMap kNoRanks;
  const HeroNameMap& names = hero_names ? *hero_names : kNoHeroes;
  // Something new came from the API: only then is the saved summary rewritten.
  const bool news = steam.has_value() || ranks.has_value() || stats.has_value() || (fetched.rows && !fetched.from_cache);
  std::optional<ServiceFailure> not_updated;
  for (const ServiceFailure* e : {steam ? nullptr : &steam.error(), ranks ? nullptr : &ranks.error(),
                                  stats ? nullptr : &stats.error()})
    if (e && !not_updated) not_updated = *e;
  bool blocked = false;
  const std::optional<LocalProfileSummary> saved = saved_summary(ctx, path, account_id, blocked);

  // Each part that failed, or came back without this player, stands on what was saved of it.
  auto ok_or_none = [](auto& r) { return r ? std::optional(std::move(*r)) : std::nullopt; };
  std::optional<std::vector<PlayerSteamInfo>> steam_rows = ok_or_none(steam);
  std::optional<std::vector<PlayerRankInfo>> rank_rows = ok_or_none(ranks);
  std::optional<std::vector<PlayerHeroStat>> stat_rows = ok_or_none(stats);
  const bool named = steam_rows && !steam_rows->empty() && !steam_rows->back().personaname.empty();
  const bool stats_known = stat_rows && !stat_rows->empty();
  if (saved && !named) steam_rows = saved_steam_row(*saved);
  if (saved && !(rank_rows && !rank_rows->empty())) rank_rows = saved_rank_row(*saved);
  ServiceResult<std::vector<MatchHistoryEntry>> history = std::move(fetched.rows);
  const bool history_kept = !history && saved && !saved->all_matches.empty();
  // An empty answer where the saved summary holds rows replaces none of them.
  const bool emptied = history && history->empty() && saved && !saved->all_matches.empty();
  std::optional<ServiceFailure> history_error;
  if (history_kept) {
    history_error = history.error();
    history = saved->all_matches;
  } else if (emptied) {
    ServiceFailure empty;
    empty.kind = FailureKind::Empty;
    empty.status = 200;
    empty.request_sent = empty.answered = true;
    empty.route = fmt::format("/v1/players/{}/match-history", account_id);
    empty.technical = "Empty match history where the saved summary holds rows: they are kept";
    history_error = fetched.refresh_error.value_or(std::move(empty));
    history = saved->all_matches;
  }
  LocalProfileSummary summary = build_profile_summary(account_id, steam_rows, rank_rows, stat_rows, history, names,
                                                      rank_map ? *rank_map : kNoRanks, fallback_name);
  if (saved && !stats_known) keep_saved_hero_stats(summary, *saved, names);
  // Rows kept from the stored form or a cache: on screen, with why they were not refreshed.
  if (!history_error && history && fetched.refresh_error) history_error = fetched.refresh_error;
  if (history_error) {
    summary.error = kept_history_text(*history_error);
    summary.failure = summary.history_failure = std::move(history_error);
  }
  if (not_updated && !summary.error) {
    summary.error = player_error_text("your profile", *not_updated,
                                      saved ? "Showing what was saved before." : "Showing what is known.");
    summary.failure = std::move(not_updated);
  }
  summary.notice = std::move(fetched.notice);
  if (news && !blocked && (history || summary.total_games > 0)) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    (void)write_file_atomic(path, serialize_local_profile_summary(summary));  // a failed cache write is not reported
  }
  co_return summary;
}

}  // namespace vv
