#include "src/history/history_tasks.h"

#include <utility>

#include "src/api/match_detail.h"
#include "src/api/match_salts.h"
#include "src/api/valve_meta.h"
#include "src/history/match_row_ops.h"
#include "src/runtime/async_tools.h"

namespace vv {

HistoryCalls real_history_calls() {
  HistoryCalls c;
  c.fetch_player_profiles = [](ApiContext& api, std::shared_ptr<const HeroNameMap> heroes,
                               std::shared_ptr<const RankAssetMap> ranks, uint32_t account, std::string name,
                               bool force) {
    return fetch_player_profiles(api, std::move(heroes), std::move(ranks), account, std::move(name), force);
  };
  c.is_match_indexed = [](ApiContext& api, uint64_t id) { return is_match_indexed(api, id); };
  c.fetch_match_salts = [](ApiContext& api, uint64_t id) { return fetch_match_salts(api, id); };
  c.fetch_api_match_detail = [](ApiContext& api, uint64_t id, const HeroNameMap& heroes, const ItemCatalog& items,
                                uint32_t account) { return fetch_api_match_detail(api, id, heroes, items, account); };
  c.load_cached_match_salts = [](ApiContext& api, uint64_t id) { return load_cached_match_salts(api, id); };
  c.download_valve_meta = [](ApiContext& api, uint64_t id, uint32_t cluster, uint32_t salt, const ItemCatalog& items,
                             const KnownPlayerNames& names) {
    return download_valve_meta(api, id, cluster, salt, std::nullopt, items, names);
  };
  c.build_history_rows = [](std::vector<uint64_t> ids, uint32_t account, ApiContext& api, const ItemCatalog& items) {
    return build_history_rows(std::move(ids), account, api, items);
  };
  c.fetch_average_badges = [](std::shared_ptr<ApiContext> api, std::vector<RosterProfileKey> keys,
                              std::shared_ptr<const HeroNameMap> heroes, RankDisplayFn ranks) {
    return fetch_average_badges(std::move(api), std::move(keys), std::move(heroes), std::move(ranks));
  };
  c.poll_console_log = [](const ConsoleWatchPaths& paths, uint32_t account, std::span<const KnownMatch> known,
                          uint64_t now) { return discover_recent_match_ids(paths, account, known, now); };
  return c;
}

asio::awaitable<void> HistoryClock::wait(std::chrono::milliseconds d) const {
  if (sleep) co_await sleep(d);
  else co_await sleep_for(d);
}

uint64_t HistoryClock::now() const {
  if (unix_now) return unix_now();
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return s > 0 ? static_cast<uint64_t>(s) : 0;
}

const platform::LocalTime& HistoryClock::zone() const {
  return local_time ? *local_time : platform::system_local_time();
}

HistoryClock system_history_clock() { return HistoryClock{}; }

asio::awaitable<void> fetch_players_task(FetchPlayersArgs args) {
  HistoryTaskEnv& env = args.env;
  LocalProfileSummary profile = co_await env.calls.fetch_player_profiles(
      *env.api, args.hero_names, args.ranks, args.account_id, std::move(args.display_name), false);
  env.sink->player_profiles(std::move(profile));
  env.sink->repaint();
}

asio::awaitable<void> delayed_profile_refresh(DelayedProfileRefreshArgs args) {
  HistoryTaskEnv& env = args.env;
  co_await env.clock.wait(kDelayedProfileRefreshWait);
  if (!args.profile_request) co_return;
  LocalProfileSummary profile =
      co_await env.calls.fetch_player_profiles(*env.api, args.hero_names, args.ranks, args.profile_request->account_id,
                                               args.profile_request->display_name, true);
  prune_indexed_local_matches(*args.local_matches, args.local_store_path, profile, *env.sink);
  env.sink->player_profiles(std::move(profile));
  env.sink->repaint();
}

asio::awaitable<void> salt_ingest_profile_refresh(SaltIngestProfileRefreshArgs args) {
  HistoryTaskEnv& env = args.env;
  const bool submitted = args.seams.submit_replay_salts ? co_await args.seams.submit_replay_salts() : false;
  if (!submitted || !args.profile_request) co_return;
  co_await env.clock.wait(std::chrono::seconds(3));
  LocalProfileSummary profile =
      co_await env.calls.fetch_player_profiles(*env.api, args.hero_names, args.ranks, args.profile_request->account_id,
                                               args.profile_request->display_name, true);
  env.sink->player_profiles(std::move(profile));
  env.sink->repaint();
}

asio::awaitable<void> refresh_history_rows_task(RefreshHistoryRowsArgs args) {
  HistoryTaskEnv& env = args.env;
  HistoryRowMap rows = co_await env.calls.build_history_rows(std::move(args.match_ids), args.account_id, *env.api,
                                                             items_or_empty(args.items));
  std::map<uint32_t, std::string> names;
  std::map<uint64_t, std::vector<uint32_t>> items;
  std::map<uint64_t, MatchRowExtra> extras;
  for (auto& [match_id, extra] : rows) {
    for (const auto* side : {&extra.friendly, &extra.enemy})
      for (const auto& p : *side)
        if (p.account_id != 0 && !p.persona_name.empty()) names[p.account_id] = p.persona_name;
    items[match_id] = extra.end_items;
    extras.emplace(match_id, std::move(extra));
  }
  env.sink->history_rows(args.account_id, std::move(names), std::move(items), std::move(extras));
  env.sink->repaint();
}

asio::awaitable<void> average_badges_task(AverageBadgesArgs args) {
  HistoryTaskEnv& env = args.env;
  RosterProfileMap players = co_await env.calls.fetch_average_badges(env.api, std::move(args.players),
                                                                     args.hero_names, std::move(args.rank_display));
  env.sink->average_badges(std::move(players));
  env.sink->repaint();
}

}  // namespace vv
