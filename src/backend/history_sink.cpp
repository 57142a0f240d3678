// The history tasks' sink onto the backend's event channel, and their inputs bound to the
// backend's services.
#include "src/backend/history.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "src/api/player_fetch.h"
#include "src/api/roster_profiles.h"
#include "src/backend/lookup.h"
#include "src/core/player_message.h"
#include "src/history/match_lookup.h"
#include "src/records/json/cache_file.h"

namespace vv {

// Turns each report of the history tasks into one event on the backend's channel, and builds the
// environment and replay seams those tasks run with. Profiles, badges and row results also become
// outcomes in the loop's mailbox, which tell its schedule what to ask again. A finished profile
// first passes the plain-history watch, state shared under a lock, which can mark it as not
// updated before its outcome is derived. Values are read for the mailbox before they are moved
// into the event, so that order has to stay. The results of the sends are ignored.
void BackendHistorySink::local_matches(std::vector<LocalMatchSnapshot> rows) {
  (void)events_.send(BackendEvent(backend_events::LocalMatches{std::move(rows)}));
}
void BackendHistorySink::awaited_match(std::optional<uint64_t> match_id) {
  (void)events_.send(BackendEvent(backend_events::AwaitedMatch{match_id}));
}
// Example: the stamp moves from A to B with a history failure, so the reason is kept with row time
// T1. A later profile with stamp B, no failure and rows still at T1 gets that reason; once the
// rows are at T2, the reason is dropped and the profile passes unchanged.
void plain_history_profile(PlainHistoryWatch& watch, std::optional<std::string> stamp,
                           std::optional<std::filesystem::file_time_type> rows_written, LocalProfileSummary& profile) {
  // With the stamp reset to none, an existing stamp of the new account counts as moved, so its
  // first profile sets the state from its own failure and inherits nothing from the previous
  // account.
  if (watch.account_id != profile.account_id) watch = PlainHistoryWatch{profile.account_id, std::nullopt, std::nullopt, std::nullopt};
  // Only the history's own failure counts: another part of the profile that failed (its rank,
  // say) says nothing of whether the rows are up to date.
  const bool history_failed = profile.history_failure.has_value();
  // Tested first because a new ask replaces whatever was kept: a profile without a history failure
  // clears the old reason here. A missing stamp equals only another missing stamp.
  if (stamp != watch.stamp) {
    watch.stamp = std::move(stamp);
    watch.not_updated = profile.history_failure;
    watch.rows_written = rows_written;
  } else if (history_failed) {
    // The stored form failed, or answered with no row where rows are saved: the same holds for
    // the profiles that read those rows again until the service answers.
    watch.not_updated = profile.history_failure;
    // Takes the current row time as the new baseline, so only a write after this failure can end
    // the reason.
    watch.rows_written = rows_written;
  } else if (watch.not_updated && rows_written == watch.rows_written) {
    // Setting the error is what makes player_profiles count this profile as unanswered; the
    // failure beside it supplies the wait. Two missing row times also compare equal, so the reason
    // survives while no rows file exists.
    profile.error = kept_history_text(*watch.not_updated);
    profile.failure = profile.history_failure = watch.not_updated;
  } else if (!history_failed) {
    watch.not_updated.reset();  // the service answered the history since: it is up to date
  }
}

namespace {

// The file's whole text serves as the stamp and is only compared for equality. An unreadable file
// gives none, the same as never asked.
std::optional<std::string> plain_history_stamp(const std::filesystem::path& cache_dir, uint32_t account_id) {
  if (cache_dir.empty() || account_id == 0) return std::nullopt;
  auto text = json::read_utf8_file(history_steam_ask_path(cache_dir, account_id));
  return text ? std::optional(std::move(*text)) : std::nullopt;
}

std::optional<std::filesystem::file_time_type> history_rows_written(const std::filesystem::path& cache_dir,
                                                                    uint32_t account_id) {
  if (cache_dir.empty() || account_id == 0) return std::nullopt;
  std::error_code ec;
  // The error_code overload keeps a missing file from throwing; it simply has no write time.
  const auto at = std::filesystem::last_write_time(history_cache_path(cache_dir, account_id), ec);
  return ec ? std::nullopt : std::optional(at);
}

}  // namespace

// Takes the stamp already on disk as the baseline, so only an ask that changes it later counts as
// moved. Contrast the account switch in plain_history_profile, which starts with no stamp.
PlainHistoryWatch plain_history_watch(const std::filesystem::path& cache_dir, uint32_t account_id) {
  return PlainHistoryWatch{account_id, plain_history_stamp(cache_dir, account_id), std::nullopt, std::nullopt};
}

void BackendHistorySink::player_profiles(LocalProfileSummary profile) {
  // A history told before the profile's other parts came is no outcome yet: the whole profile
  // follows it.
  if (profile.loading) {
    (void)events_.send(BackendEvent(backend_events::PlayerProfiles{std::move(profile)}));
    return;
  }
  // Rows still those of a failed refresh (read again from a fresh copy) are not an answer: the
  // profile stays on the schedule until the service answers its history again.
  if (plain_history_ && profile.account_id != 0) {
    // Both files are read before the lock is taken, so other users of the watch don't wait on the
    // disk.
    std::optional<std::string> stamp = plain_history_stamp(cache_dir_, profile.account_id);
    const auto written = history_rows_written(cache_dir_, profile.account_id);
    plain_history_->with_lock(
        [&](PlainHistoryWatch& w) { plain_history_profile(w, std::move(stamp), written, profile); });
  }
  // Has to follow the watch step, which may have just added an error to a profile that arrived
  // without one.
  const bool answered = !profile.error.has_value();
  if (mail_ && profile.account_id != 0) {
    AskOutcome o;
    o.answered = answered;
    // An error without a failure record still counts as unanswered, but leaves the wait and the
    // line state at their defaults.
    if (!answered && profile.failure) {
      o.wait = profile.failure->wait;
      o.line_down = line_failed(*profile.failure);
    }
    o.account_id = profile.account_id;
    post_outcome(mail_, std::move(o));
    // A match just played (not stored yet, so no row names its players) still names its hero.
    NamedAssets named;
    // Hero ids are collected once each and 0 is skipped: 5, 0, 5, 9 gives 5, 9. This must come
    // before the send below, which moves the profile away.
    for (const MatchHistoryEntry& m : profile.recent_matches)
      if (m.hero_id != 0 && std::find(named.heroes.begin(), named.heroes.end(), m.hero_id) == named.heroes.end())
        named.heroes.push_back(m.hero_id);
    post_named_assets(mail_, std::move(named));
  }
  (void)events_.send(BackendEvent(backend_events::PlayerProfiles{std::move(profile)}));
}
void BackendHistorySink::match_metadata(uint64_t match_id, ServiceResult<LogWatcherState> result) {
  // Reads the names out of the view before the next statement moves it into the event; a failed
  // lookup names nothing.
  if (result) post_named_assets(mail_, named_in_view(*result));
  // The event carries a plain Result, so a service failure is reduced here to a text made for this
  // match id.
  Result<LogWatcherState> shown = result ? Result<LogWatcherState>(std::move(*result))
                                         : fail(lookup_failure_text(match_id, result.error()));
  (void)events_.send(BackendEvent(backend_events::MatchMetadata{match_id, std::move(shown)}));
}
void BackendHistorySink::pending_check_state(uint64_t match_id, uint8_t phase) {
  (void)events_.send(BackendEvent(backend_events::PendingCheckState{match_id, phase}));
}
void BackendHistorySink::pending_checked(uint64_t match_id) {
  (void)events_.send(BackendEvent(backend_events::PendingChecked{match_id}));
}
void BackendHistorySink::match_detail_ready(uint64_t match_id, std::optional<std::string> error) {
  (void)events_.send(BackendEvent(backend_events::MatchDetailReady{match_id, std::move(error)}));
}
void BackendHistorySink::sync_notice(bool ok, uint64_t count, std::string text) {
  (void)events_.send(BackendEvent(backend_events::SyncNotice{ok, count, std::move(text)}));
}
// Sends the same event as sync_notice, with its last field set to true so the receiver can tell
// the two apart.
void BackendHistorySink::sync_report(bool ok, uint64_t count, std::string text) {
  (void)events_.send(BackendEvent(backend_events::SyncNotice{ok, count, std::move(text), true}));
}
void BackendHistorySink::average_badges(RosterProfileMap players) {
  // The schedule hears which players still miss a part and whose visibility did not come (it is
  // asked again alone), and of the longest wait a failure named.
  AskOutcome o;
  // Two outcomes are built from one pass because visibility is tracked by account id and the rest
  // by roster key. A player can be complete in one and missing in the other.
  o.ask = ReAsk::RosterProfiles;
  AskOutcome seen;
  seen.ask = ReAsk::ProfileVisibility;
  auto longest = [](AskOutcome& into, const std::optional<ServiceFailure>& failure) {
    if (failure) keep_longest_wait(into.wait, failure->wait);
  };
  backend_events::AverageBadges e;
  for (auto& [key, profile] : players) {
    // Everything needed from the profile is read before the end of the loop body moves it into the
    // event.
    const bool whole = roster_profile_complete(profile);
    (whole ? o.answered_roster_keys : o.roster_keys).push_back(key);
    longest(o, profile.failure);
    longest(o, profile.history_failure);
    (profile.visibility_failure ? seen.accounts : seen.answered_accounts).push_back(key.account_id);
    longest(seen, profile.visibility_failure);
    e.players.emplace(key, std::move(profile));
  }
  // One missing player is enough: with three players and one incomplete, answered is false, two
  // keys are listed as answered and one as still to ask.
  o.answered = o.roster_keys.empty();
  seen.answered = seen.accounts.empty();
  // Without this test an empty report would post two outcomes that read as fully answered. The
  // moves above leave the map's entries in place, so its emptiness is still that of the input. The
  // event is sent either way.
  if (!players.empty()) {
    post_outcome(mail_, std::move(o));
    post_outcome(mail_, std::move(seen));
  }
  (void)events_.send(BackendEvent(std::move(e)));
}
void BackendHistorySink::history_rows(uint32_t account_id, std::map<uint32_t, std::string> player_names,
                                      std::map<uint64_t, std::vector<uint32_t>> match_items,
                                      std::map<uint64_t, MatchRowExtra> row_extras,
                                      std::optional<HistoryRowsProgress> progress) {
  (void)events_.send(BackendEvent(backend_events::HistoryRows{account_id, std::move(player_names),
                                                              std::move(match_items), std::move(row_extras),
                                                              std::move(progress), {}, {}, {}, {}}));
}
void BackendHistorySink::repaint() {
  // The pointer may be null, as in the sink load_match_detail builds, and the request is then
  // skipped.
  if (gui_) gui_->request_repaint();
}
void BackendHistorySink::history_rows_outcome(uint32_t account_id, std::vector<uint64_t> answered,
                                              HistoryRowsAnswer answer) {
  AskOutcome o;
  o.ask = ReAsk::HistoryRows;
  // Only unanswered matches make the outcome incomplete; ids in not_stored alone do not. Must be
  // read before the list is moved into match_ids below.
  o.answered = answer.unanswered.empty();
  o.wait = answer.wait;
  o.line_down = answer.line_down;
  o.account_id = account_id;
  o.match_ids = std::move(answer.unanswered);
  o.answered_ids = std::move(answered);
  o.unstored_ids = std::move(answer.not_stored);
  o.held_rows = std::move(answer.held);
  o.heroes = std::move(answer.heroes);
  post_outcome(mail_, std::move(o));
}

HistoryTaskEnv history_env(const BackendShared& shared, Sender<BackendEvent> events,
                           std::shared_ptr<platform::GuiContext> gui) {
  HistoryTaskEnv env;
  // Without an API context the cache folder is empty, and the stamp and row-time lookups then
  // return none without touching the disk.
  env.sink = std::make_shared<BackendHistorySink>(std::move(events), std::move(gui), shared.mail, shared.plain_history,
                                                  shared.api ? shared.api->cache_dir : std::filesystem::path());
  env.api = shared.api;
  env.calls = real_history_calls();
  env.clock = system_history_clock();
  return env;
}

// Each seam is bound only when its service is set, so an absent service leaves an empty seam. The
// closures hold copies of the shared handles, paths and sender, so a later change to the inputs
// does not reach seams already built.
HistorySeams history_seams(ServiceContext& ctx) {
  HistorySeams seams;
  const BackendServices& svc = ctx.services;
  const BackendShared& shared = ctx.shared;
  const BackendInputs& in = ctx.inputs;
  // Copied once at binding time; empty when there is no API context.
  const std::string domain = shared.api ? shared.api->endpoints.replay_domain : std::string();
  if (svc.load_match_detail)
    seams.load_match_detail = [fn = svc.load_match_detail, shared, steam = in.steam_root, data_dir = in.data_dir,
                               log = in.console_log_path, events = in.event_sender,
                               domain](std::vector<uint64_t> ids, uint32_t account) {
      return fn(steam, std::move(ids), data_dir, log, shared.local_matches_path, shared.hero_names, shared.items,
                shared.local_matches, shared.api, events, account, domain);
    };
  if (svc.submit_replay_salts)
    seams.submit_replay_salts = [fn = svc.submit_replay_salts, shared, steam = in.steam_root,
                                 events = in.event_sender, gui = in.gui_context, domain]() {
      return fn(steam, shared.ingested_salts_path, shared.api, shared.ingested_salts, events, gui, domain);
    };
  // Unlike the other two, this seam keeps a pointer into the context, so the runtime must outlive
  // it. The lambda is itself a coroutine whose captures live in the closure, so the closure must
  // still exist when the awaitable starts running.
  if (svc.scan_httpcache)
    seams.scan_httpcache = [fn = svc.scan_httpcache, runtime = &ctx.runtime,
                            domain](std::filesystem::path steam) -> asio::awaitable<Result<std::vector<MatchSaltsInfo>>> {
      // The scan blocks, so it is handed to run_blocking with its own copies of the function, path
      // and domain.
      auto got = co_await runtime->run_blocking([fn, steam = std::move(steam), domain] { return fn(steam, domain); });
      // Two layers of result: this one is a failure of the blocking run itself, while the value
      // returned below is the scan's own result, which may be an error too.
      if (!got) co_return std::unexpected(std::move(got.error()));
      co_return std::move(*got);
    };
  return seams;
}

}  // namespace vv
