// Sections:
//   the tasks started from the loop
//   the 15 s tick
//   the commands

#include "src/backend/history.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <utility>

#include "src/api/image_cache.h"
#include "src/history/history_fetch_tasks.h"
#include "src/history/history_sync.h"
#include "src/history/local_match_store.h"
#include "src/history/match_row_ops.h"
#include "src/history/match_views.h"
#include "src/history/pending_match.h"
#include "src/log_watcher/console_watch_paths.h"
#include "src/records/rank_display.h"

namespace vv {

// ---- the tasks started from the loop ----

namespace {

// Gathers the shared state, the event sender and the GUI context that the history tasks take as
// their environment.
HistoryTaskEnv env_of(ServiceContext& ctx) {
  return history_env(ctx.shared, ctx.inputs.event_sender, ctx.inputs.gui_context);
}

}  // namespace

// Returns 0 when no account is selected, so a caller that needs an account must test for 0.
uint32_t selected_account_id(const ServiceContext& ctx) {
  return ctx.loop.selected_account ? ctx.loop.selected_account->account_id : 0;
}

// Only a failed write is reported, as a SyncNotice carrying the error; no repaint is requested
// here.
void save_local_matches_or_notify(ServiceContext& ctx, const std::vector<LocalMatchSnapshot>& rows) {
  if (auto saved = save_local_matches(rows, ctx.shared.local_matches_path); !saved)
    (void)ctx.inputs.event_sender.send(BackendEvent(backend_events::SyncNotice{false, 0, std::move(saved.error())}));
}

// Fills the arguments from the loop's present state and starts the sync as a task. An empty
// focus_match is allowed and means that no match was singled out.
void spawn_history_sync(ServiceContext& ctx, std::optional<uint64_t> focus_match, bool report) {
  SyncMatchHistoryArgs a;
  a.env = env_of(ctx);
  a.seams = history_seams(ctx);
  a.focus_match = focus_match;
  a.report = report;
  a.local_store_path = ctx.shared.local_matches_path;
  a.ingested_salts_path = ctx.shared.ingested_salts_path;
  a.history_paths = console_watch_paths(ctx.inputs.data_dir, ctx.inputs.console_log_path);
  a.steam_dir = ctx.inputs.steam_root;
  a.account = history_account(ctx.loop.selected_account);
  a.local_matches = ctx.shared.local_matches;
  a.hero_names = ctx.shared.hero_names;
  a.ranks = ctx.shared.ranks;
  a.items = ctx.shared.items;
  a.resolved_matches = ctx.shared.resolved_matches;
  spawn_task(ctx, ctx.services.tasks.sync_match_history, std::move(a));
}

void start_delayed_profile_refresh(ServiceContext& ctx) {
  spawn_task(ctx, ctx.services.tasks.delayed_profile_refresh,
             DelayedProfileRefreshArgs{env_of(ctx), ctx.shared.local_matches_path,
                                       history_account(ctx.loop.selected_account), ctx.shared.hero_names,
                                       ctx.shared.ranks, ctx.shared.local_matches});
}

// Does nothing without a selected account. Unlike the FetchProfile handler, it leaves the account
// and the re-ask records as they are.
void re_ask_profile(ServiceContext& ctx) {
  const auto& account = ctx.loop.selected_account;
  if (!account) return;
  // The history's refresh failed: the rows on hand are the ones not refreshed, however young
  // their copy, so the history is asked past it.
  const bool stale = ctx.shared.plain_history &&
                     ctx.shared.plain_history->with_lock([](const PlainHistoryWatch& w) { return w.not_updated.has_value(); });
  // The last argument is true only when the history watch holds a not_updated mark; the
  // FetchProfile handler passes false there.
  spawn_task(ctx, ctx.services.tasks.fetch_players_task,
             FetchPlayersArgs{env_of(ctx), account->display_name, account->account_id, ctx.shared.hero_names,
                              ctx.shared.ranks, stale});
}

// The ids are asked for the account selected now; with no account or no ids, no task starts.
void re_ask_history_rows(ServiceContext& ctx, std::vector<uint64_t> match_ids) {
  const uint32_t account = selected_account_id(ctx);
  if (account == 0 || match_ids.empty()) return;
  spawn_task(ctx, ctx.services.tasks.refresh_history_rows_task,
             RefreshHistoryRowsArgs{env_of(ctx), std::move(match_ids), account, ctx.shared.items});
}

// ---- the 15 s tick ----

namespace {

// Seconds to the next attempt, indexed by the attempts already made; beyond the end the last entry
// repeats.
constexpr std::array<uint64_t, 6> kRetryDelays{20, 30, 45, 60, 60, 60};

void start_salt_ingest_refresh(ServiceContext& ctx) {
  spawn_task(ctx, ctx.services.tasks.salt_ingest_profile_refresh,
             SaltIngestProfileRefreshArgs{env_of(ctx), history_seams(ctx), history_account(ctx.loop.selected_account),
                                          ctx.shared.hero_names, ctx.shared.ranks});
}

// The caller raises the count first, so attempt starts at 1. backoff_s is the delay the caller has
// just used to set the next due time.
void start_pending_poll(ServiceContext& ctx, uint64_t match_id, uint64_t attempt, uint64_t backoff_s) {
  PollPendingMatchArgs a;
  a.env = env_of(ctx);
  a.local_store_path = ctx.shared.local_matches_path;
  a.profile_request = history_account(ctx.loop.selected_account);
  a.local_matches = ctx.shared.local_matches;
  a.hero_names = ctx.shared.hero_names;
  a.ranks = ctx.shared.ranks;
  a.items = ctx.shared.items;
  a.resolved_matches = ctx.shared.resolved_matches;
  a.match_id = match_id;
  a.attempt = attempt;
  a.backoff_s = backoff_s;
  spawn_task(ctx, ctx.services.tasks.poll_pending_match, std::move(a));
}

}  // namespace

// Takes three independent steps: it stores the running match's row, starts the salt refresh, and
// moves the pending-match poll on by at most one action, which is to end it as found, give up or
// ask again.
void history_periodic_step(ServiceContext& ctx) {
  ConsoleWatcher& w = ctx.loop.console_tail;
  const uint32_t account = selected_account_id(ctx);

  // The running match's row, rewritten without an event.
  if (w.pending_capture && ctx.shared.local_matches) {
    // The item names and the end mark are applied to a snapshot, so the capture still being filled
    // stays unchanged.
    LogWatcherState copy = make_roster_snapshot(*w.pending_capture);
    if (ctx.shared.asset_names) index_item_names(copy, *ctx.shared.asset_names);
    if (auto row = mark_match_ended(copy, account, ctx.loop.hero_ids_by_name, ctx.clock.unix_seconds())) {
      // change() edits the shared list and returns what write_in_order then saves, so the file is
      // written outside the edit. If mark_match_ended gives no row, neither the list nor the file
      // is touched.
      auto rows = ctx.shared.local_matches->change(
          [&](std::vector<LocalMatchSnapshot>& list) { upsert_local_match(list, std::move(*row)); });
      ctx.shared.local_matches->write_in_order(
          rows, [&](const std::vector<LocalMatchSnapshot>& list) { save_local_matches_or_notify(ctx, list); });
    }
  }

  // Starts on every tick that has a Steam folder, whether or not a match is pending.
  if (ctx.inputs.steam_root) start_salt_ingest_refresh(ctx);

  // The order of the tests matters: a match that was found ends the wait as found even if the
  // give-up time has passed too, and giving up comes before another attempt.
  if (auto& poll = ctx.loop.pending_match_poll) {
    // The set is shared with the history tasks, so it is read under its lock. Without a set the
    // match counts as not found.
    const bool found = ctx.shared.resolved_matches &&
                       ctx.shared.resolved_matches->with_lock([&](auto& ids) { return ids.contains(poll->match_id); });
    // Read once, so the comparisons below see the same instant. A start later than now never
    // counts as expired, which also keeps the subtraction from going negative.
    const Instant now = ctx.clock.now();
    if (found) {
      poll.reset();
      send_and_repaint(ctx.inputs.event_sender, backend_events::AwaitedMatch{std::nullopt}, ctx.gui());
    } else if (now >= poll->started && now - poll->started >= kPendingPollGiveUp) {
      if (ctx.shared.local_matches) {
        // This sink has no GUI context; the repaint comes with the AwaitedMatch event below. The
        // row is updated before reset() because it still needs poll->match_id.
        BackendHistorySink quiet(ctx.inputs.event_sender, nullptr);
        update_local_match_row(ctx.shared.local_matches_path, "Delayed by Valve · click Sync", poll->match_id,
                               ctx.clock.unix_seconds(), *ctx.shared.local_matches, quiet, account);
      }
      poll.reset();
      send_and_repaint(ctx.inputs.event_sender, backend_events::AwaitedMatch{std::nullopt}, ctx.gui());
    } else if (now >= poll->next_attempt) {
      // The delay is looked up before the count is raised: with 0 attempts made it is 20 s, and
      // the task is told attempt 1 with a backoff of 20. With 9 made, the index is held at 5,
      // giving 60 s.
      const uint64_t delay = kRetryDelays[std::min<uint64_t>(poll->attempts, kRetryDelays.size() - 1)];
      // Stops at the maximum instead of wrapping to 0, which would bring back the short delays.
      if (poll->attempts != UINT64_MAX) ++poll->attempts;
      // Due times are only checked on ticks: with ticks 15 s apart, an attempt at 0 s with a 20 s
      // delay is followed by the next at 30 s.
      poll->next_attempt = saturating_after(now, std::chrono::seconds(delay));
      start_pending_poll(ctx, poll->match_id, poll->attempts, delay);
    }
  }
}

// ---- the commands ----

asio::awaitable<void> handle(ServiceContext& ctx, commands::FetchProfile command) {
  // Must be compared before selected_account is replaced below. With nothing selected the id is 0,
  // so the first real account takes this branch too.
  if (selected_account_id(ctx) != command.account_id) {
    // Another account: the old one's failures are no longer asked again.
    ctx.loop.re_asks.forget(ReAsk::Profile);
    ctx.loop.re_asks.forget(ReAsk::HistoryRows);
    ctx.loop.re_asks.forget(ReAsk::UnstoredRows);
    ctx.loop.unanswered_history_rows.clear();
    // The RefreshHistoryRows handler drops ids found in this list, so entries left from the old
    // account would still be held back under the new one.
    ctx.loop.unstored_history_rows.clear();
    ctx.loop.held_rows.clear();
    ctx.loop.unlisted_rows.clear();
    ctx.loop.re_asks.forget(ReAsk::UnlistedItems);
    ctx.loop.rows_items_updating.clear();
    if (ctx.shared.api)
      ctx.shared.plain_history->with_lock([&](PlainHistoryWatch& w) {
        // The whole watch is replaced, under the lock re_ask_profile also takes. A not_updated
        // mark left from the old account would otherwise make that function ask past the new
        // account's cached copy.
        w = plain_history_watch(ctx.shared.api->cache_dir, command.account_id);
      });
  }
  ctx.loop.re_asks.sent(ReAsk::Profile);
  // The name is copied here because the task's arguments below move it out of the command.
  ctx.loop.selected_account = BackendAccount{command.account_id, command.player_name};
  spawn_task(ctx, ctx.services.tasks.fetch_players_task,
             FetchPlayersArgs{env_of(ctx), std::move(command.player_name), command.account_id, ctx.shared.hero_names,
                              ctx.shared.ranks, false});
  co_return;
}
// The focus: the match the live state saw end, else the last one it knew, else the account's
// first stored row.
asio::awaitable<void> handle(ServiceContext& ctx, commands::SyncMatchHistory command) {
  // Set first, because spawn_history_sync takes the account from the loop and not from the
  // command.
  ctx.loop.selected_account = BackendAccount{command.account_id, std::move(command.player_name)};
  // Every failed part is asked again now, the asset lists included; the sync asks the profile.
  ctx.loop.re_asks.all_due(ctx.clock.now());
  // Comes after all_due, which would otherwise leave the profile due although the sync asks for
  // it.
  ctx.loop.re_asks.sent(ReAsk::Profile);
  std::optional<uint64_t> stored;
  if (ctx.shared.local_matches)
    stored = ctx.shared.local_matches->with_lock(
        [&](const std::vector<LocalMatchSnapshot>& rows) -> std::optional<uint64_t> {
          // The scan stops at the first match in list order and compares no times, so the order of
          // the rows decides.
          for (const auto& r : rows)
            if (row_belongs_to_account(r, command.account_id)) return r.match_id;
          return std::nullopt;
        });
  // Each fallback applies only while focus is empty: with no ended match, 70 last seen and 55
  // stored, the focus is 70. If all three are empty, the sync still runs, without a focus.
  std::optional<uint64_t> focus = ctx.loop.live_state.last_ended_match_id;
  if (!focus) focus = ctx.loop.last_seen_match_id;
  if (!focus) focus = stored;
  spawn_history_sync(ctx, focus, true);
  co_return;
}
// Works for the account and name given in the command, which need not be the selected one, and
// leaves the selection unchanged.
asio::awaitable<void> handle(ServiceContext& ctx, commands::ResolvePendingMatch command) {
  ResolvePendingMatchArgs a;
  a.env = env_of(ctx);
  a.seams = history_seams(ctx);
  a.display_name = std::move(command.player_name);
  a.match_id = command.match_id;
  a.account_id = command.account_id;
  a.data_dir = ctx.inputs.data_dir;
  a.console_log_path = ctx.inputs.console_log_path;
  a.local_store_path = ctx.shared.local_matches_path;
  a.ingested_salts_path = ctx.shared.ingested_salts_path;
  a.steam_dir = ctx.inputs.steam_root;
  a.local_matches = ctx.shared.local_matches;
  a.hero_names = ctx.shared.hero_names;
  a.ranks = ctx.shared.ranks;
  a.items = ctx.shared.items;
  a.resolved_matches = ctx.shared.resolved_matches;
  spawn_task(ctx, ctx.services.tasks.resolve_pending_match, std::move(a));
  co_return;
}
// The filter applies only to the selected account, the one the unstored list is kept for. If 7, 8
// and 9 are asked and 8 is unstored, the task gets 7 and 9.
asio::awaitable<void> handle(ServiceContext& ctx, commands::RefreshHistoryRows command) {
  // Rows the API has not stored are asked on their own schedule (Sync makes it due at once): the
  // window asking them as well would ask the same page twice.
  if (command.account_id == selected_account_id(ctx))
    std::erase_if(command.match_ids, [&](uint64_t id) {
      const auto& unstored = ctx.loop.unstored_history_rows;
      return std::find(unstored.begin(), unstored.end(), id) != unstored.end();
    });
  // Tested after the filter, since that may have removed every id.
  if (command.match_ids.empty()) co_return;
  spawn_task(ctx, ctx.services.tasks.refresh_history_rows_task,
             RefreshHistoryRowsArgs{env_of(ctx), std::move(command.match_ids), command.account_id, ctx.shared.items});
}

namespace {

// Fetches one picture and answers with it or with its key.
asio::awaitable<void> download_image_and_report(std::string key, std::string url, std::shared_ptr<ApiContext> api,
                                                Sender<BackendEvent> events, Sender<AssetEvent> asset_events,
                                                std::shared_ptr<platform::GuiContext> gui) {
  // The key is passed as a copy because the failure branch still needs it; the URL and the API
  // handle are not used again and are moved.
  ServiceResult<DecodedImage> image = co_await image_download_task(key, std::move(url), std::move(api));
  // The outcomes travel on different channels: a picture on the backend events, a failure on the
  // asset events, with the key so that the receiver can tell which picture is meant.
  if (image) (void)events.send(BackendEvent(backend_events::ImageReady{std::move(*image)}));
  else (void)asset_events.send(AssetEvent(asset_events::ImageUnavailable{std::move(key), host_failed(image.error())}));
  // Requested after either outcome, and after the send, so that the redraw can find the event.
  if (gui) gui->request_repaint();
}

}  // namespace

asio::awaitable<void> handle(ServiceContext& ctx, commands::DownloadImage command) {
  if (!ctx.shared.api) co_return;
  // Runs as a task of its own, so the command loop does not wait for the network.
  ctx.runtime.spawn(download_image_and_report(std::move(command.texture_key), std::move(command.url), ctx.shared.api,
                                              ctx.inputs.event_sender, ctx.inputs.asset_event_sender,
                                              ctx.inputs.gui_context));
}

}  // namespace vv
