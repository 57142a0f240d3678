#include "src/history/startup_sync.h"

#include <utility>
#include <vector>

#include "src/history/history_sync.h"
#include "src/history/match_row_ops.h"
#include "src/runtime/async_tools.h"

namespace vv {
namespace {

// A function, not a lambda of startup_history_sync: a lambda's type in its coroutine frame has
// no linkage.
asio::awaitable<LocalProfileSummary> startup_profile(StartupSyncArgs& a) {
  return a.env.calls.fetch_player_profiles(*a.env.api, a.hero_names, a.ranks, a.account.account_id,
                                           a.account.display_name, true, early_profile(a.env));
}

// The replay-side steps: the details of the finished local rows, then the salt harvest; true
// when new salts were submitted.
asio::awaitable<bool> startup_replay_steps(StartupSyncArgs& a) {
  if (a.seams.load_match_detail) (void)co_await a.seams.load_match_detail(finished_row_ids(*a.local_matches), a.account.account_id);
  co_return a.seams.submit_replay_salts ? co_await a.seams.submit_replay_salts() : false;
}

}  // namespace

asio::awaitable<void> startup_history_sync(StartupSyncArgs a) {
  HistoryTaskEnv& env = a.env;
  HistoryEventSink& sink = *env.sink;
  LocalMatchList& list = *a.local_matches;
  const uint32_t account = a.account.account_id;

  // The profile beside the replay-side steps, shown as soon as it comes: the history waits for
  // neither the replay servers nor the salt harvest.
  auto [profile, salts_submitted] = co_await run_together(startup_profile(a), startup_replay_steps(a));
  sink.player_profiles(profile);
  sink.repaint();
  // New salts may get a match indexed: the profile is asked once more after a pause.
  if (salts_submitted) {
    co_await env.clock.wait(kSyncShortPause);
    profile = co_await startup_profile(a);
  }

  const std::vector<KnownMatch> known = known_matches(profile.all_matches);
  const std::vector<RecentMatchId> candidates = co_await recent_console_matches(env, a.history_paths, account, known);
  bool candidate_indexed = false;
  if (!candidates.empty()) {
    const RecentMatchId& c = candidates.front();
    candidate_indexed = co_await env.calls.is_match_indexed(*env.api, c.match_id);
    upsert_pending_match_row(waiting_status_text(env.api->cooldown, env.clock.now(), env.clock.zone()), list,
                             a.local_store_path, a.history_paths.archive_path, sink, c.match_id, c.time, account);
  }
  if (candidate_indexed) {
    co_await env.clock.wait(kSyncShortPause);
    profile = co_await startup_profile(a);
  }
  prune_indexed_local_matches(list, a.local_store_path, profile, sink);
  co_await refresh_match_detail(a.local_store_path, env, profile, a.hero_names, a.items, list, account);

  const std::optional<uint64_t> pending =
      list.with_lock([&](const std::vector<LocalMatchSnapshot>& rows) -> std::optional<uint64_t> {
        for (const auto& r : rows)
          if (!r.is_active_live && row_belongs_to_account(r, account)) return r.match_id;
        return std::nullopt;
      });
  if (pending) sink.awaited_match(*pending);
  sink.player_profiles(std::move(profile));
  sink.repaint();
}

}  // namespace vv
