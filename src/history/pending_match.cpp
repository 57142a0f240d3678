/*
 * Follows a finished match until its data turns up, reporting progress through the sink.
 * poll_pending_match makes one attempt: it relabels the row, checks the index, fetches the profile
 * and looks for the match in it. resolve_pending_match goes through the sources in turn, from
 * already available detail to the replay metadata, the API and at last the player's history, and
 * stops at the first that settles the match. Each of its return paths ends with
 * report_pending_checked, which a new early return must call too.
 */
#include "src/history/pending_match.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "src/api/acquisition_helpers.h"
#include "src/api/api_cooldown.h"
#include "src/api/api_request.h"
#include "src/history/match_row_ops.h"

namespace vv {

// Outside the anonymous namespace: resolve_pending_match's coroutine frame holds it.
struct PendingMatchSalts {
  uint32_t cluster_id = 0;
  uint32_t metadata_salt = 0;
};

namespace {

// Both numbers are needed for the download, so a record with just one of them counts as no salts.
std::optional<PendingMatchSalts> metadata_salts(const MatchSaltsInfo& info) {
  if (!info.cluster_id || !info.metadata_salt) return std::nullopt;
  return PendingMatchSalts{*info.cluster_id, *info.metadata_salt};
}

// The steps of resolve_pending_match are functions, not lambdas: a lambda's type in its
// coroutine frame has no linkage.
void report_pending_phase(HistoryEventSink& sink, uint64_t id, uint8_t phase) {
  sink.pending_check_state(id, phase);
  sink.repaint();
}

void report_pending_checked(HistoryEventSink& sink, uint64_t id) {
  sink.pending_checked(id);
  sink.repaint();
}

bool pending_row_exists(LocalMatchList& list, uint64_t id) {
  return list.with_lock([&](const std::vector<LocalMatchSnapshot>& rows) {
    return std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r.match_id == id; });
  });
}

// With enabled false the row is never removed. A 404 for a row that holds data also ends in the
// waiting phase, since handle_match_not_found refuses to remove it.
void report_pending_not_found(ResolvePendingMatchArgs& a, const ServiceFailure& error, bool enabled) {
  HistoryEventSink& sink = *a.env.sink;
  if (handle_match_not_found(error, enabled, a.local_store_path, a.match_id, *a.local_matches, sink)) {
    sink.sync_notice(true, 0, fmt::format("Removed cancelled match #{} (no match data recorded).", a.match_id));
    sink.repaint();
  } else {
    report_pending_phase(sink, a.match_id, kResolveWaitingForValve);
  }
}

}  // namespace

asio::awaitable<void> poll_pending_match(PollPendingMatchArgs a) {
  // The arguments were taken by value and live in the coroutine frame, so references into them
  // stay valid across each co_await.
  HistoryTaskEnv& env = a.env;
  HistoryEventSink& sink = *env.sink;
  LocalMatchList& list = *a.local_matches;
  // Without a profile request the account is 0, which leaves the row's own account unchanged.
  const uint32_t account = a.profile_request ? a.profile_request->account_id : 0;

  update_local_match_row(a.local_store_path, fmt::format("Checking Valve API (#{})…", a.attempt), a.match_id,
                         env.clock.now(), list, sink, account);
  sink.repaint();
  // The answer decides just whether to pause; the profile is requested either way.
  if (co_await env.calls.is_match_indexed(*env.api, a.match_id)) co_await env.clock.wait(kPollIndexedPause);
  if (!a.profile_request) co_return;

  LocalProfileSummary profile = co_await env.calls.fetch_player_profiles(
      *env.api, a.hero_names, a.ranks, account, a.profile_request->display_name, true, {});
  // Worked out now because the profile is moved into the sink further down, while the result is
  // still needed after that.
  const bool found = history_holds(profile.recent_matches, a.match_id);
  prune_indexed_local_matches(list, a.local_store_path, profile, sink);
  if (found) {
    if (a.resolved_matches) a.resolved_matches->with_lock([&](auto& ids) { ids.insert(a.match_id); });
    sink.awaited_match(std::nullopt);
  } else {
    // The backoff is only shown in the label: this coroutine neither waits that long nor starts
    // the next attempt.
    std::string label = [&] {
      if (auto left = api_cooldown_remaining(env.api->cooldown))
        return fmt::format("API cooldown ({}) \u00b7 retry {}s", format_wait_duration(*left), a.backoff_s);
      return fmt::format("Waiting on Valve \u00b7 retry {}s", a.backoff_s);
    }();
    update_local_match_row(a.local_store_path, std::move(label), a.match_id, env.clock.now(), list, sink, account);
  }
  sink.player_profiles(std::move(profile));
  sink.repaint();
  if (found) {
    // Asked for after the profile has been reported, so the history does not wait for the detail.
    // A failure is passed on to the sink just like a view.
    ServiceResult<LogWatcherState> view = co_await env.calls.fetch_api_match_detail(
        *env.api, a.match_id, heroes_or_empty(a.hero_names), items_or_empty(a.items), account);
    sink.match_metadata(a.match_id, std::move(view));
    sink.repaint();
  }
}

asio::awaitable<void> resolve_pending_match(ResolvePendingMatchArgs a) {
  HistoryTaskEnv& env = a.env;
  HistoryEventSink& sink = *env.sink;
  LocalMatchList& list = *a.local_matches;
  const uint64_t id = a.match_id;
  const uint32_t account = a.account_id;

  report_pending_phase(sink, id, kResolveTrying);
  std::unordered_set<uint64_t> available;
  // The seams are optional, and an empty one skips its step.
  if (a.seams.load_match_detail) {
    std::vector<uint64_t> one(1, id);
    available = co_await a.seams.load_match_detail(std::move(one), account);
  }
  // Also ends here when the row has gone from the list, before the remaining sources are tried.
  if (available.contains(id) || !pending_row_exists(list, id)) {
    report_pending_checked(sink, id);
    co_return;
  }
  if (a.seams.submit_replay_salts) (void)co_await a.seams.submit_replay_salts();

  // Salts from Steam's HTTP cache, else from the salts cache; both need the metadata salt.
  std::optional<PendingMatchSalts> salts;
  if (a.steam_dir && a.seams.scan_httpcache) {
    // A failed scan, a scan without this match and a hit lacking one of the numbers all leave
    // salts empty, so the cache is tried next.
    Result<std::vector<MatchSaltsInfo>> hits = co_await a.seams.scan_httpcache(*a.steam_dir);
    if (hits) {
      auto hit = std::find_if(hits->begin(), hits->end(), [&](const auto& h) { return h.match_id == id; });
      if (hit != hits->end()) salts = metadata_salts(*hit);
    }
  }
  if (!salts && env.calls.load_cached_match_salts)
    if (auto cached = env.calls.load_cached_match_salts(*env.api, id)) salts = metadata_salts(*cached);

  if (salts) {
    report_pending_phase(sink, id, kResolveWaitingForValve);
    // Copied out under the lock into a local that stays alive in the frame while the download is
    // awaited.
    const KnownPlayerNames names = local_roster_names(list, id);
    Result<CachedMatchDetail> meta = co_await env.calls.download_valve_meta(
        *env.api, id, salts->cluster_id, salts->metadata_salt, items_or_empty(a.items), names);
    // A failed download is not reported; control falls through to the API request below.
    if (meta) {
      LogWatcherState view = same_team_players(*meta, account, heroes_or_empty(a.hero_names), items_or_empty(a.items));
      sink.match_detail_ready(id, std::nullopt);
      sink.match_metadata(id, std::move(view));
      report_pending_checked(sink, id);
      co_return;
    }
  }

  report_pending_phase(sink, id, kResolveWaitingForApi);
  ServiceResult<LogWatcherState> view =
      co_await env.calls.fetch_api_match_detail(*env.api, id, heroes_or_empty(a.hero_names), items_or_empty(a.items), account);
  if (view) {
    sink.match_detail_ready(id, std::nullopt);
    sink.match_metadata(id, std::move(view));
    report_pending_checked(sink, id);
    co_return;
  }
  const ServiceFailure error = view.error();
  // 429 means too many requests, so the check ends here instead of going on to the salts and
  // profile requests.
  if (error.kind == FailureKind::Status && error.status == 429) {
    report_pending_phase(sink, id, kResolveWaitingForApi);
    report_pending_checked(sink, id);
    co_return;
  }

  const bool salts_fetched = co_await env.calls.fetch_match_salts(*env.api, id);
  bool empty = false;
  // Looks at the row again after the awaits. It counts as empty only if the API answered 404 and
  // the row is still stored without data.
  if (is_not_found(error))
    empty = list.with_lock([&](const std::vector<LocalMatchSnapshot>& rows) {
      auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.match_id == id; });
      return it != rows.end() && is_row_without_data(*it);
    });
  if ((empty || salts_fetched) && account != 0) {
    LocalProfileSummary profile =
        co_await env.calls.fetch_player_profiles(*env.api, a.hero_names, a.ranks, account, a.display_name, salts_fetched,
                                                 {});
    // A higher match id shows that the history has moved past this one. For match 500, a history
    // with 510 but not 500 permits removal; one ending at 490 leaves the row waiting.
    const bool newer = std::any_of(profile.all_matches.begin(), profile.all_matches.end(),
                                   [&](const auto& e) { return e.match_id > id; });
    prune_indexed_local_matches(list, a.local_store_path, profile, sink);
    if (history_holds(profile.recent_matches, id)) {
      if (a.resolved_matches) a.resolved_matches->with_lock([&](auto& ids) { ids.insert(id); });
    } else {
      report_pending_not_found(a, error, newer);
    }
    // Moved out last, as the checks above still read the profile.
    sink.player_profiles(std::move(profile));
    sink.repaint();
  } else {
    // With a nonzero account this branch is reached only if both flags are false, so removal is
    // permitted here exactly when the account is 0, where no history can be consulted.
    report_pending_not_found(a, error, empty || salts_fetched || account == 0);
  }
  report_pending_checked(sink, id);
}

}  // namespace vv
