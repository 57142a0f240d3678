// g++ 12 misreads the coroutine frame of TaskSet::next for small result types.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// The roster's profiles fetched: ranks and hero stats together, then every player's stored
// history and Steam visibility, then the pre-matchmaking badges of their picked matches.
#include "src/api/roster_profiles.h"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <unordered_map>

#include <fmt/format.h>

#include "src/api/api_request.h"
#include "src/api/detail_names.h"
#include "src/api/player_fetch.h"
#include "src/runtime/async_tools.h"

namespace vv {
namespace {

// Returns the account with its answer, because tasks can finish in any order. The shared_ptr
// parameter lives in the coroutine's frame and keeps the context alive while the request waits.
asio::awaitable<std::pair<uint32_t, ServiceResult<SteamVisibility>>> visibility_task(std::shared_ptr<ApiContext> ctx,
                                                                                     uint32_t account_id) {
  co_return std::pair(account_id, co_await fetch_steam_privacy(*ctx, kSteamId64Base + account_id));
}

// One task per account, side by side; the answers by account (a task that threw gives none).
template <class T>
using AccountTask = asio::awaitable<std::pair<uint32_t, T>> (*)(std::shared_ptr<ApiContext>, uint32_t);
template <class T>
asio::awaitable<std::unordered_map<uint32_t, T>> per_account(std::shared_ptr<ApiContext> ctx,
                                                             std::vector<uint32_t> accounts, AccountTask<T> task) {
  TaskSet<std::pair<uint32_t, T>> tasks(co_await asio::this_coro::executor);
  for (uint32_t account : accounts) tasks.spawn(task(ctx, account));
  std::unordered_map<uint32_t, T> out;
  // There are two levels of emptiness: an empty done ends the loop, while a done holding nothing
  // is a task without a result. That account is then missing from the map instead of holding an
  // error.
  while (auto done = co_await tasks.next())
    if (*done) out.insert_or_assign((*done)->first, std::move((*done)->second));
  co_return out;
}

}  // namespace

// Not a coroutine itself: it hands back the awaitable of per_account, which has taken over ctx and
// accounts by value.
asio::awaitable<VisibilityAnswers> fetch_steam_visibility(std::shared_ptr<ApiContext> ctx,
                                                          std::vector<uint32_t> accounts) {
  return per_account<ServiceResult<SteamVisibility>>(std::move(ctx), std::move(accounts), &visibility_task);
}

asio::awaitable<RosterProfileMap> fetch_average_badges(std::shared_ptr<ApiContext> ctx,
                                                       std::vector<RosterProfileKey> keys,
                                                       std::shared_ptr<const HeroNameMap> hero_names,
                                                       RankDisplayFn rank_display) {
  if (keys.empty()) co_return RosterProfileMap{};
  std::vector<uint32_t> accounts;
  accounts.reserve(keys.size());
  for (const RosterProfileKey& k : keys) accounts.push_back(k.account_id);
  // Keys differ by hero too, so one account can come twice. Sorting first is needed because unique
  // drops only neighbouring repeats: 5, 3, 5 becomes 3, 5.
  std::sort(accounts.begin(), accounts.end());
  accounts.erase(std::unique(accounts.begin(), accounts.end()), accounts.end());
  const std::string list = join_ids(accounts);
  // A reference into the context, which stays alive because ctx is only copied below, not moved.
  const std::string& base = ctx->endpoints.community_api;

  RosterProfileInputs in;
  const std::string ranks_url = fmt::format("{}/v1/players/mmr?account_ids={}", base, list);
  const std::string stats_url = fmt::format("{}/v1/players/hero-stats?account_ids={}", base, list);
  auto [rank_rows, stat_rows] = co_await run_together(get_json<std::vector<PlayerRankInfo>>(*ctx, ranks_url),
                                                      get_json<std::vector<PlayerHeroStat>>(*ctx, stats_url));
  auto ranks = none_of_the_players(ranks_url, accounts.size(), std::move(rank_rows));
  auto stats = none_of_the_players(stats_url, accounts.size(), std::move(stat_rows));
  in.ranks_answered = ranks.has_value();
  in.hero_stats_answered = stats.has_value();
  // The failure kept is chosen by this order of checks, not by which request finished first: if
  // both failed, the rank request's is kept.
  if (ranks) add_rank_answers(in, *ranks);
  else in.failure = ranks.error();
  if (stats) add_hero_stat_answers(in, *stats);
  else if (!in.failure) in.failure = stats.error();

  // Both calls get copies of ctx and accounts, since they run together and both values are needed
  // again below.
  std::tie(in.histories, in.visibility) = co_await run_together(
      per_account<HistoryResult>(ctx, accounts, &fetch_history_task), fetch_steam_visibility(ctx, accounts));

  // This has to wait for the histories, because the match ids are picked from them.
  const std::vector<uint64_t> match_ids = pre_mm_request_ids(accounts, in.histories);
  // Without picks no request is sent and metadata_answered keeps its default of true, so no
  // profile is marked as missing badges.
  if (!match_ids.empty()) {
    auto metas = co_await get_json<std::vector<PreMmMatchMeta>>(
        *ctx, fmt::format("{}/v1/matches/metadata?match_ids={}&include_info=true", base, join_ids(match_ids)));
    in.metadata_answered = metas.has_value();
    if (metas) add_metadata_answers(in, *metas);
    else if (!in.failure) in.failure = metas.error();
  }
  // Stands in for a null hero_names; being static, it can be bound by reference without a copy.
  static const HeroNameMap kNoHeroes;
  co_return assemble_roster_profiles(keys, in, hero_names ? *hero_names : kNoHeroes, rank_display);
}

}  // namespace vv
