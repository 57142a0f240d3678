/*
 * Starts the history tasks: a start function gathers what its task needs from the service context
 * into an argument struct and spawns the task through the service's task table. The arguments are
 * taken at the moment of the start, so a path or account changed in the context afterwards reaches
 * only later tasks. The functions return without waiting, and results come back as events through
 * the sender in the task's environment. The last function builds the default table, which ties the
 * entries to the real tasks.
 */
#include "src/main/backend/history_starts.h"

#include <map>
#include <memory>
#include <utility>

#include "src/history/history_fetch_tasks.h"
#include "src/history/history_sync.h"
#include "src/history/pending_match.h"
#include "src/log_watcher/console_watch_paths.h"
#include "src/main/backend/fetch_tasks.h"
#include "src/main/backend/history_adapter.h"
#include "src/main/backend/server_block_task.h"
#include "src/ui/components/rank_labels.h"

namespace vv {
namespace {

// Bundles the shared state, the event sender and the window context, so a task can report without
// access to the service context.
HistoryTaskEnv env_of(ServiceContext& ctx) {
  return history_env(ctx.shared, ctx.inputs.event_sender, ctx.inputs.gui_context);
}

// An unset table entry starts nothing and reports nothing, which lets a table leave tasks out.
// Args is deduced from both the entry and the argument, so a struct that does not fit the entry
// fails to compile.
template <class Args>
void spawn(ServiceContext& ctx, const std::function<asio::awaitable<void>(Args)>& task, Args args) {
  if (task) ctx.runtime.spawn(task(std::move(args)));
}

}  // namespace

// Passes focus_match and report on unchanged. The call does not check whether a sync is already
// running.
void spawn_history_sync(ServiceContext& ctx, std::optional<uint64_t> focus_match, bool report) {
  SyncMatchHistoryArgs a;
  a.env = env_of(ctx);
  a.seams = history_seams(ctx);
  a.focus_match = focus_match;
  a.report = report;
  a.local_store_path = ctx.shared.local_matches_path;
  a.ingested_salts_path = ctx.shared.ingested_salts_path;
  // Built from the log path as it is now, so a sync started after the log was replaced uses the
  // new one.
  a.history_paths = console_watch_paths(ctx.inputs.data_dir, ctx.inputs.console_log_path);
  a.steam_dir = ctx.inputs.steam_root;
  // The account selected at the start. Selecting another one later does not redirect a sync that
  // is under way.
  a.account = history_account(ctx.loop.selected_account);
  a.local_matches = ctx.shared.local_matches;
  a.hero_names = ctx.shared.hero_names;
  a.ranks = ctx.shared.ranks;
  a.items = ctx.shared.items;
  a.resolved_matches = ctx.shared.resolved_matches;
  spawn(ctx, ctx.services.tasks.sync_match_history, std::move(a));
}

// The arguments are given by position, so their order must follow the fields of the struct.
void start_delayed_profile_refresh(ServiceContext& ctx) {
  spawn(ctx, ctx.services.tasks.delayed_profile_refresh,
        DelayedProfileRefreshArgs{env_of(ctx), ctx.shared.local_matches_path, history_account(ctx.loop.selected_account),
                                  ctx.shared.hero_names, ctx.shared.ranks, ctx.shared.local_matches});
}

// Unlike the delayed refresh, this one gets the history seams and neither the local store path nor
// the local matches.
void start_salt_ingest_refresh(ServiceContext& ctx) {
  spawn(ctx, ctx.services.tasks.salt_ingest_profile_refresh,
        SaltIngestProfileRefreshArgs{env_of(ctx), history_seams(ctx), history_account(ctx.loop.selected_account),
                                     ctx.shared.hero_names, ctx.shared.ranks});
}

// Starts one poll and keeps no count itself: the caller supplies the attempt number and the
// backoff in seconds, and must carry them from one poll to the next.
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
  spawn(ctx, ctx.services.tasks.poll_pending_match, std::move(a));
}

// Works on the account id passed in, not on the selected account.
void start_fetch_players(ServiceContext& ctx, std::string display_name, uint32_t account_id) {
  spawn(ctx, ctx.services.tasks.fetch_players_task,
        FetchPlayersArgs{env_of(ctx), std::move(display_name), account_id, ctx.shared.hero_names, ctx.shared.ranks});
}

// Takes the match and account from the caller too, while the paths, stores and catalogs come from
// the context at the time of the call.
void start_resolve_pending_match(ServiceContext& ctx, std::string display_name, uint64_t match_id,
                                 uint32_t account_id) {
  ResolvePendingMatchArgs a;
  a.env = env_of(ctx);
  a.seams = history_seams(ctx);
  a.display_name = std::move(display_name);
  a.match_id = match_id;
  a.account_id = account_id;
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
  spawn(ctx, ctx.services.tasks.resolve_pending_match, std::move(a));
}

// An empty list of matches still starts a task, since nothing is checked here.
void start_refresh_history_rows(ServiceContext& ctx, std::vector<uint64_t> match_ids, uint32_t account_id) {
  spawn(ctx, ctx.services.tasks.refresh_history_rows_task,
        RefreshHistoryRowsArgs{env_of(ctx), std::move(match_ids), account_id, ctx.shared.items});
}

void start_average_badges(ServiceContext& ctx, std::vector<RosterProfileKey> keys) {
  // The rank catalog as the badges' names and colours, converted once per task.
  std::shared_ptr<const std::map<uint32_t, RankAsset>> ranks;
  // Without a rank catalog the pointer stays null, and the display function below falls back to an
  // empty map.
  if (ctx.shared.ranks) ranks = std::make_shared<const std::map<uint32_t, RankAsset>>(ctx.shared.ranks->begin(),
                                                                                       ctx.shared.ranks->end());
  // Captures the shared pointer by value, so the converted catalog lives as long as any copy of
  // this function, well past the end of this call. The copies share one map.
  RankDisplayFn display = [ranks](uint32_t tier, uint32_t subrank) {
    // Static so that both branches of the conditional below are const lvalues: the map is then
    // passed by reference, with no copy per lookup.
    static const std::map<uint32_t, RankAsset> kNone;
    return ui::resolve_rank_display(tier, subrank, ranks ? *ranks : kNone);
  };
  spawn(ctx, ctx.services.tasks.average_badges_task,
        AverageBadgesArgs{env_of(ctx), std::move(keys), ctx.shared.hero_names, std::move(display)});
}

}  // namespace vv

namespace vv {

// The entries are plain forwarders that take their arguments by value and move them on, so a
// started task does not depend on the caller's struct.
BackendTasks default_backend_tasks() {
  BackendTasks t;
  t.sync_match_history = [](SyncMatchHistoryArgs a) { return sync_match_history(std::move(a)); };
  t.poll_pending_match = [](PollPendingMatchArgs a) { return poll_pending_match(std::move(a)); };
  t.resolve_pending_match = [](ResolvePendingMatchArgs a) { return resolve_pending_match(std::move(a)); };
  t.fetch_players_task = [](FetchPlayersArgs a) { return fetch_players_task(std::move(a)); };
  t.delayed_profile_refresh = [](DelayedProfileRefreshArgs a) { return delayed_profile_refresh(std::move(a)); };
  t.salt_ingest_profile_refresh = [](SaltIngestProfileRefreshArgs a) {
    return salt_ingest_profile_refresh(std::move(a));
  };
  t.refresh_history_rows_task = [](RefreshHistoryRowsArgs a) { return refresh_history_rows_task(std::move(a)); };
  t.average_badges_task = [](AverageBadgesArgs a) { return average_badges_task(std::move(a)); };
  // The lambda is needed here: download_replay is overloaded, so its bare name could not be
  // assigned, while the argument type picks the right one.
  t.download_replay = [](DownloadReplayArgs a) { return download_replay(std::move(a)); };
  t.fetch_match_metadata_task = [](FetchMatchMetadataArgs a) { return fetch_match_metadata_task(std::move(a)); };
  t.refetch_match_metadata_task = [](RefetchMatchMetadataArgs a) { return refetch_match_metadata_task(std::move(a)); };
  // Overloaded as well, with a second form that takes a MatchLookupInput and sends no event to the
  // window from this table.
  t.match_detail_join_task = [](MatchDetailJoinArgs a) { return match_detail_join_task(std::move(a)); };
  t.downloaded_replay_detail_task = [](CachedDetailLoadArgs a) {
    return downloaded_replay_detail_task(std::move(a));
  };
  t.silent_server_block_run = [](ServerBlockTaskArgs a) { return silent_server_block_run(std::move(a)); };
  return t;
}

}  // namespace vv
