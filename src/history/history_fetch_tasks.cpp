/*
 * Runs small coroutines that fetch through the calls in their environment, hand the answer to its
 * sink and then ask for a repaint. Arguments are taken by value so that they live in the coroutine
 * frame across each suspension, and env is a reference into that copy. The two later refreshes
 * force a refetch and do nothing further when no profile was requested. The rows task uses one
 * report function for both its partial and its final answers.
 */
#include "src/history/history_fetch_tasks.h"

#include <algorithm>
#include <map>
#include <utility>

#include "src/history/match_row_ops.h"

namespace vv {

asio::awaitable<void> fetch_players_task(FetchPlayersArgs args) {
  HistoryTaskEnv& env = args.env;
  // The last argument is a callback to the same sink, so the sink may already have received a
  // profile before the one reported below.
  LocalProfileSummary profile =
      co_await env.calls.fetch_player_profiles(*env.api, args.hero_names, args.ranks, args.account_id,
                                               std::move(args.display_name), args.force_refetch, early_profile(env));
  env.sink->player_profiles(std::move(profile));
  env.sink->repaint();
}

asio::awaitable<void> delayed_profile_refresh(DelayedProfileRefreshArgs args) {
  HistoryTaskEnv& env = args.env;
  co_await env.clock.wait(kDelayedProfileRefreshWait);
  if (!args.profile_request) co_return;
  LocalProfileSummary profile =
      co_await env.calls.fetch_player_profiles(*env.api, args.hero_names, args.ranks, args.profile_request->account_id,
                                               args.profile_request->display_name, true, {});
  // Pruning reads the profile, so it has to come before the profile is moved into the sink.
  prune_indexed_local_matches(*args.local_matches, args.local_store_path, profile, *env.sink);
  env.sink->player_profiles(std::move(profile));
  env.sink->repaint();
}

asio::awaitable<void> salt_ingest_profile_refresh(SaltIngestProfileRefreshArgs args) {
  HistoryTaskEnv& env = args.env;
  // An unset seam counts as nothing submitted. The submission comes before the test of the profile
  // request, so salts are handed over even when there is no profile to refresh afterwards.
  const bool submitted = args.seams.submit_replay_salts ? co_await args.seams.submit_replay_salts() : false;
  if (!submitted || !args.profile_request) co_return;
  co_await env.clock.wait(std::chrono::seconds(3));
  LocalProfileSummary profile =
      co_await env.calls.fetch_player_profiles(*env.api, args.hero_names, args.ranks, args.profile_request->account_id,
                                               args.profile_request->display_name, true, {});
  env.sink->player_profiles(std::move(profile));
  env.sink->repaint();
}

void report_history_rows(HistoryEventSink& sink, uint32_t account_id, const HistoryRowMap& rows, bool items_known,
                         std::optional<HistoryRowsProgress> progress) {
  // Names are keyed by account across all rows, so for a player met in several matches the last
  // nonempty name visited stays. Entries with account 0 are skipped, as they would all share one
  // key.
  std::map<uint32_t, std::string> names;
  std::map<uint64_t, std::vector<uint32_t>> items;
  std::map<uint64_t, MatchRowExtra> extras;
  for (const auto& [match_id, extra] : rows) {
    for (const auto* side : {&extra.friendly, &extra.enemy})
      for (const auto& p : *side)
        if (p.account_id != 0 && !p.persona_name.empty()) names[p.account_id] = p.persona_name;
    // Without the item list the end items are unknown: none are reported, so the row does not
    // read as a match without items.
    if (items_known) items[match_id] = extra.end_items;
    // Copied, not moved: the rows belong to the caller, which may go on adding to them and report
    // them again.
    extras.emplace(match_id, extra);
  }
  sink.history_rows(account_id, std::move(names), std::move(items), std::move(extras), std::move(progress));
  sink.repaint();
}

namespace {

// The callback holds its own share of the sink, so it stays usable for as long as the row builder
// keeps it.
HistoryRowsSink rows_reporter(std::shared_ptr<HistoryEventSink> sink, uint32_t account_id, bool items_known) {
  return [sink = std::move(sink), account_id, items_known](const HistoryRowMap& rows, const HistoryRowsProgress& progress) {
    report_history_rows(*sink, account_id, rows, items_known, progress);
  };
}

}  // namespace

asio::awaitable<void> refresh_history_rows_task(RefreshHistoryRowsArgs args) {
  HistoryTaskEnv& env = args.env;
  const ItemCatalog& catalog = items_or_empty(args.items);
  // Copied before the ids are moved into the call, because the answered ids are worked out from
  // this list afterwards.
  const std::vector<uint64_t> asked = args.match_ids;
  HistoryRowsAnswer answer =
      co_await env.calls.build_history_rows(std::move(args.match_ids), args.account_id, *env.api, catalog,
                                            rows_reporter(env.sink, args.account_id, !catalog.empty()));
  // The whole answer once more, and that nothing more is coming (but what was given up).
  report_history_rows(*env.sink, args.account_id, answer.rows, !catalog.empty(), answer.ended);
  // Answered means asked and not listed as unanswered: of 1, 2 and 3 with 2 unanswered, 1 and 3
  // remain, in the order asked. This loop and the report above read the answer, so both must
  // precede its move into the outcome.
  std::vector<uint64_t> answered;
  for (uint64_t id : asked)
    if (std::find(answer.unanswered.begin(), answer.unanswered.end(), id) == answer.unanswered.end())
      answered.push_back(id);
  env.sink->history_rows_outcome(args.account_id, std::move(answered), std::move(answer));
  env.sink->repaint();
}

asio::awaitable<void> average_badges_task(AverageBadgesArgs args) {
  HistoryTaskEnv& env = args.env;
  // This call takes a share of the API context, where the other fetches borrow it by reference.
  // The requested keys are moved in and a separate map comes back.
  RosterProfileMap players = co_await env.calls.fetch_average_badges(env.api, std::move(args.players),
                                                                     args.hero_names, std::move(args.rank_display));
  env.sink->average_badges(std::move(players));
  env.sink->repaint();
}

}  // namespace vv
