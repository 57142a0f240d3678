/*
 * Brings the local match list and the profile into line with what the API has indexed, in one pass
 * and sometimes a second. The first pass settles on one tracked match, the focus match or else the
 * first console candidate, and most later choices turn on whether the fetched history holds it. On
 * the way local rows are labelled or pruned, and the sink is told of the awaited match, the
 * profile and, on request, a status line. The helper coroutines borrow the arguments by reference,
 * which holds because the main coroutine awaits them while its frame owns those arguments.
 */
#include "src/history/history_sync.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "src/api/api_cooldown.h"
#include "src/history/match_row_ops.h"

namespace vv {
namespace {

// The status line of a reported run.
std::tuple<bool, uint64_t, std::string> sync_report(const LocalProfileSummary& profile, std::optional<uint64_t> tracked,
                                                    bool missing, ApiCooldown& cooldown) {
  // The error comes first, since a failed fetch cannot tell whether the match is really missing.
  // The caller sets missing only with a tracked match, which is what allows *tracked to be read
  // below.
  if (profile.error) return {false, 0, fmt::format("Sync failed: {}", *profile.error)};
  if (missing) {
    // The same missing match is reported as a failure with count 0 while a cooldown runs, and as a
    // success with count 1 otherwise.
    if (auto left = api_cooldown_remaining(cooldown))
      return {false, 0,
              fmt::format("Match #{} awaiting Valve index (API salts cooldown {})", *tracked,
                          format_wait_duration(*left))};
    return {true, 1,
            fmt::format("Match #{} awaiting Valve index (synced {} history entries)", *tracked,
                        profile.recent_matches.size())};
  }
  // The number is 1 for a successful run, not the count of matches: 40 recent matches give 1 and
  // the text "Synced 40 matches". Naming the front entry as the latest relies on a list ordered
  // newest first.
  if (!profile.recent_matches.empty())
    return {true, 1,
            fmt::format("Synced {} matches (latest #{})", profile.recent_matches.size(),
                        profile.recent_matches.front().match_id)};
  return {true, 1, "Synced match history."};
}

// The steps below are functions, not lambdas of sync_match_history: a lambda's type in its
// coroutine frame has no linkage.
asio::awaitable<LocalProfileSummary> sync_profile(SyncMatchHistoryArgs& a, uint32_t account) {
  return a.env.calls.fetch_player_profiles(*a.env.api, a.hero_names, a.ranks, account, a.account->display_name, true,
                                           early_profile(a.env));
}

void sync_mark_resolved(SyncMatchHistoryArgs& a, uint64_t id) {
  // The shared set may be absent; the awaited match is cleared on the sink either way.
  if (a.resolved_matches) a.resolved_matches->with_lock([&](auto& ids) { ids.insert(id); });
  a.env.sink->awaited_match(std::nullopt);
}

void sync_relabel_waiting(SyncMatchHistoryArgs& a, uint32_t account, uint64_t id) {
  HistoryTaskEnv& env = a.env;
  update_local_match_row(a.local_store_path, waiting_status_text(env.api->cooldown, env.clock.now(), env.clock.zone()),
                         id, env.clock.now(), *a.local_matches, *env.sink, account);
}

asio::awaitable<void> sync_send_view(SyncMatchHistoryArgs& a, uint32_t account, uint64_t id) {
  HistoryTaskEnv& env = a.env;
  ServiceResult<LogWatcherState> view = co_await env.calls.fetch_api_match_detail(
      *env.api, id, heroes_or_empty(a.hero_names), items_or_empty(a.items), account);
  env.sink->match_metadata(id, std::move(view));
  env.sink->repaint();
}

}  // namespace

std::vector<KnownMatch> known_matches(const std::vector<MatchHistoryEntry>& history) {
  std::vector<KnownMatch> known;
  known.reserve(history.size());
  for (const auto& e : history) known.push_back(KnownMatch{e.match_id, e.start_time});
  return known;
}

asio::awaitable<void> sync_match_history(SyncMatchHistoryArgs a) {
  // These references point into the coroutine's own copy of the arguments, so they hold across
  // each co_await. The sink and the local match list are dereferenced untested: the caller must
  // set both.
  HistoryTaskEnv& env = a.env;
  HistoryEventSink& sink = *env.sink;
  LocalMatchList& list = *a.local_matches;
  const uint32_t account = a.account ? a.account->account_id : 0;
  const std::optional<uint64_t> focus = a.focus_match;

  // First pass: the focus label, the detail backfill, the salt ingest and the focus probe.
  if (focus) {
    update_local_match_row(a.local_store_path, "Checking Valve API…", *focus, env.clock.now(), list, sink, account);
    sink.repaint();
  }
  if (a.ingested_salts_path.has_parent_path() && a.seams.load_match_detail) {
    (void)co_await a.seams.load_match_detail(finished_row_ids(list), account);
  }
  const bool salts_submitted = a.seams.submit_replay_salts ? co_await a.seams.submit_replay_salts() : false;
  bool indexed = false;
  if (focus) indexed = co_await env.calls.is_match_indexed(*env.api, *focus);
  // Asked by the player: the salts (3 an hour) may be spent to get the match indexed.
  if (focus && !indexed && a.report && env.calls.fetch_match_salts)
    indexed = co_await env.calls.fetch_match_salts(*env.api, *focus);
  // The steps above can run without an account, with 0 in its place. From here on the profile is
  // needed, and sync_profile dereferences a.account.
  if (!a.account) co_return;

  if (salts_submitted || indexed || focus) co_await env.clock.wait(kSyncShortPause);
  LocalProfileSummary profile = co_await sync_profile(a, account);

  // The newest recent match the history lacks.
  const std::vector<KnownMatch> known = known_matches(profile.all_matches);
  const std::vector<RecentMatchId> candidates = co_await recent_console_matches(env, a.history_paths, account, known);
  std::optional<uint64_t> tracked = focus;
  bool candidate_indexed = false;
  // With a focus match, a different candidate gets a row but does not replace it. For focus 10 and
  // candidate 12, match 10 decides what counts as missing, while 12 can still set indexed and so
  // bring on the second pass.
  if (!candidates.empty() && (!focus || candidates.front().match_id != *focus)) {
    const RecentMatchId& c = candidates.front();
    if (!tracked) tracked = c.match_id;
    if (co_await env.calls.is_match_indexed(*env.api, c.match_id)) {
      indexed = true;
      candidate_indexed = true;
    }
    upsert_pending_match_row(waiting_status_text(env.api->cooldown, env.clock.now(), env.clock.zone()), list,
                             a.local_store_path, a.history_paths.archive_path, sink, c.match_id, c.time, account);
  }
  // The profile in hand was fetched before the candidate proved to be indexed. Without a new
  // fetch, missing would be judged on the older history.
  if (candidate_indexed) {
    co_await env.clock.wait(kSyncShortPause);
    profile = co_await sync_profile(a, account);
  }

  const bool missing = tracked && !history_holds(profile.recent_matches, *tracked);
  // Pruning comes after the candidate's row was added and the profile possibly refetched, so that
  // row is subject to it as well.
  prune_indexed_local_matches(list, a.local_store_path, profile, sink);
  if (a.report)
    co_await refresh_match_detail(a.local_store_path, env, profile, a.hero_names, a.items, list, account);

  if (tracked) {
    if (missing) {
      sink.awaited_match(*tracked);
      sync_relabel_waiting(a, account, *tracked);
    } else {
      sync_mark_resolved(a, *tracked);
    }
  }
  if (a.report) {
    auto [ok, count, text] = sync_report(profile, tracked, missing, env.api->cooldown);
    sink.sync_report(ok, count, std::move(text));
  }
  sink.player_profiles(profile);
  sink.repaint();
  if (tracked && !missing) co_await sync_send_view(a, account, *tracked);
  // The run ends here only when nothing is in motion. A tracked match already in the history still
  // gets a second pass if salts were submitted or a match was found indexed in this run.
  if (!salts_submitted && !missing && !indexed) co_return;

  // Second pass.
  co_await env.clock.wait(kSyncSecondPassWait);
  // The answer is dropped: whether the match has arrived is judged from the history fetched next.
  if (tracked) (void)co_await env.calls.is_match_indexed(*env.api, *tracked);
  LocalProfileSummary again = co_await sync_profile(a, account);
  const bool found = tracked && history_holds(again.recent_matches, *tracked);
  prune_indexed_local_matches(list, a.local_store_path, again, sink);
  if (tracked) {
    if (found) sync_mark_resolved(a, *tracked);
    else sync_relabel_waiting(a, account, *tracked);
  }
  sink.player_profiles(std::move(again));
  sink.repaint();
  // Unlike the first pass, this asks for the view even when the history still lacks the match.
  if (tracked) co_await sync_send_view(a, account, *tracked);
}

}  // namespace vv
