/*
 * Connects the history tasks to the real API functions, the clock and the console log search.
 * Tasks reach all of these through their environment, so replacing an entry of the call table or a
 * clock hook changes what they do without touching their code. The console search is the one piece
 * with state of its own: a process-wide flag that keeps a slow search from being started twice.
 */
#include "src/history/history_tasks.h"

#include <atomic>
#include <utility>

#include "src/api/match_detail.h"
#include "src/api/match_salts.h"
#include "src/api/valve_meta.h"
#include "src/runtime/async_tools.h"
#include "src/runtime/pool_within.h"

namespace vv {

HistoryCalls real_history_calls() {
  HistoryCalls c;
  // The lambdas are not coroutines; they hand back what the function returns. An argument taken by
  // reference must therefore live until the caller's await has ended.
  c.fetch_player_profiles = [](ApiContext& api, std::shared_ptr<const HeroNameMap> heroes,
                               std::shared_ptr<const RankAssetMap> ranks, uint32_t account, std::string name,
                               bool force, ProfileEarly early) {
    return fetch_player_profiles(api, std::move(heroes), std::move(ranks), account, std::move(name), force,
                                 std::move(early));
  };
  c.is_match_indexed = [](ApiContext& api, uint64_t id) { return is_match_indexed(api, id); };
  c.fetch_match_salts = [](ApiContext& api, uint64_t id) { return fetch_match_salts(api, id); };
  c.fetch_api_match_detail = [](ApiContext& api, uint64_t id, const HeroNameMap& heroes, const ItemCatalog& items,
                                uint32_t account) { return fetch_api_match_view(api, id, heroes, items, account); };
  c.load_cached_match_salts = [](ApiContext& api, uint64_t id) { return load_cached_match_salts(api, id); };
  c.download_valve_meta = [](ApiContext& api, uint64_t id, uint32_t cluster, uint32_t salt, const ItemCatalog& items,
                             const KnownPlayerNames& names) {
    // The nullopt fills a parameter that the table's signature leaves out, so users of the table
    // cannot set it.
    return download_valve_meta(api, id, cluster, salt, std::nullopt, items, names);
  };
  c.build_history_rows = [](std::vector<uint64_t> ids, uint32_t account, ApiContext& api, const ItemCatalog& items,
                            HistoryRowsSink on_rows) {
    return build_history_rows(std::move(ids), account, api, items, std::move(on_rows));
  };
  c.fetch_average_badges = [](std::shared_ptr<ApiContext> api, std::vector<RosterProfileKey> keys,
                              std::shared_ptr<const HeroNameMap> heroes, RankDisplayFn ranks) {
    return fetch_average_badges(std::move(api), std::move(keys), std::move(heroes), std::move(ranks));
  };
  // Gives its list directly instead of something to await, so it blocks the thread that runs it.
  // That is why recent_console_matches moves it to a pool when there is one.
  c.poll_console_log = [](const ConsoleWatchPaths& paths, uint32_t account, std::span<const KnownMatch> known,
                          uint64_t now) { return discover_recent_match_ids(paths, account, known, now); };
  return c;
}

asio::awaitable<std::vector<RecentMatchId>> recent_console_matches(HistoryTaskEnv& env, const ConsoleWatchPaths& paths,
                                                                   uint32_t account_id,
                                                                   std::vector<KnownMatch> known) {
  if (!env.calls.poll_console_log) co_return std::vector<RecentMatchId>{};
  const uint64_t now = env.clock.now();
  if (!env.api || !env.api->blocking) co_return env.calls.poll_console_log(paths, account_id, known, now);
  // One look at a time: a folder that never answers holds one pool thread, not one per sync.
  static std::atomic<bool> look_out{false};
  // The exchange reads and sets the flag in one step, so of two syncs arriving together just one
  // sees false and goes on. The empty list the other returns means that no search was made, not
  // that there are no matches.
  if (look_out.exchange(true)) co_return std::vector<RecentMatchId>{};
  // Everything is captured by value, since the search may still be running after the time limit,
  // when this coroutine and the caller's paths are gone.
  auto look = [poll = env.calls.poll_console_log, paths, account_id, known = std::move(known), now] {
    struct Done {
      // A destructor clears the flag when the search itself ends, also by an exception. Clearing
      // it after the await instead would let a new search start while a timed-out one still holds
      // its thread.
      ~Done() { look_out.store(false); }
    } done;
    return poll(paths, account_id, known, now);
  };
  std::optional<std::vector<RecentMatchId>> found =
      co_await run_on_pool_within(*env.api->blocking, env.console_look_limit, std::move(look));
  co_return found ? std::move(*found) : std::vector<RecentMatchId>{};
}

asio::awaitable<void> HistoryClock::wait(std::chrono::milliseconds d) const {
  if (sleep) co_await sleep(d);
  else co_await sleep_for(d);
}

uint64_t HistoryClock::now() const {
  if (unix_now) return unix_now();
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A system time before 1970 gives 0; a plain cast would wrap it to a huge number.
  return s > 0 ? static_cast<uint64_t>(s) : 0;
}

const platform::LocalTime& HistoryClock::zone() const {
  // The result is a reference, so a zone supplied through local_time must outlive its use.
  return local_time ? *local_time : platform::system_local_time();
}

ProfileEarly early_profile(const HistoryTaskEnv& env) {
  // Captures a share of the sink and not the environment, so the callback does not depend on env
  // staying alive.
  return [sink = env.sink](LocalProfileSummary profile) {
    sink->player_profiles(std::move(profile));
    sink->repaint();
  };
}

HistoryClock system_history_clock() { return HistoryClock{}; }

}  // namespace vv
