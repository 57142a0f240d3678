/*
 * Carries out the window's match commands: three of them start a task each, and the removal of a
 * watched match is done on the spot. A handler copies paths, shared tables and the command's ids
 * from the context into an argument struct and hands it to spawn_task, so the loop never waits for
 * the network. The task awaits the history code, then answers through event_sender and asks for a
 * repaint. Beside that answer, tasks leave notes in the loop's mailbox about player names still
 * missing and the heroes and items a view named. A view is read for those notes before it is moved
 * into its event.
 */
#include "src/backend/lookup.h"

#include <fmt/format.h>

#include <algorithm>

#include "src/api/detail_names.h"
#include "src/backend/backend_service.h"

#include "src/history/match_lookup.h"
#include "src/history/watched_matches.h"
#include "src/replays/acquisition/metadata_fetch.h"

namespace vv {

namespace {

// A template because the opening and refetching argument structs share field names but no base
// type.
template <class Args>
MetadataFetchInput metadata_fetch_input(const Args& a) {
  MetadataFetchInput in;
  in.match_id = a.match_id;
  in.account_id = a.account_id;
  in.data_dir = a.data_dir;
  // An empty path means no log, so the input's field keeps its default instead of holding an empty
  // path.
  if (!a.console_log_path.empty()) in.console_log_path = a.console_log_path;
  in.steam_root = a.steam_root;
  in.hero_names = a.hero_names;
  in.items = a.items;
  in.local_matches = a.local_matches;
  in.api = a.api;
  return in;
}

// A view that came without some of its players' names: the loop asks them again.
void report_unnamed(const std::shared_ptr<LoopMailbox>& mail, uint64_t match_id, const LogWatcherState& view) {
  std::vector<uint32_t> unnamed = unnamed_accounts(view);
  if (unnamed.empty()) return;
  // answered stays false, so the outcome reads as names still owed; the match id travels along
  // because that match's saved detail lacks them too.
  AskOutcome o;
  o.ask = ReAsk::PlayerNames;
  o.accounts = std::move(unnamed);
  o.match_ids = {match_id};
  post_outcome(mail, std::move(o));
}

}  // namespace

std::vector<uint32_t> unnamed_accounts(const LogWatcherState& view) {
  std::vector<uint32_t> out;
  // Friendly rows come before enemy rows, and the linear search drops repeats without disturbing
  // that order. With friendly accounts 7 (named) and 9 (unnamed) and enemy accounts 9 and 0 (both
  // unnamed), the result is just 9: 7 has its name, the second 9 is a repeat and 0 is no account.
  for (const auto* side : {&view.friendly, &view.enemy})
    for (const RosterEntry& r : *side)
      if (r.account_id && *r.account_id != 0 && r.name.empty() &&
          std::find(out.begin(), out.end(), *r.account_id) == out.end())
        out.push_back(*r.account_id);
  return out;
}

NamedAssets named_in_view(const LogWatcherState& view) {
  NamedAssets out;
  const auto add = [](std::vector<uint32_t>& to, uint32_t id) {
    if (id != 0 && std::find(to.begin(), to.end(), id) == to.end()) to.push_back(id);
  };
  for (const auto* side : {&view.friendly, &view.enemy})
    for (const RosterEntry& r : *side) {
      // A row without a hero becomes 0, which add rejects, so an absent hero and a zero id are
      // dropped alike. Rows with heroes 3, none and 3 give one entry, 3.
      add(out.heroes, r.hero_id.value_or(0));
      for (uint32_t id : r.unlisted_item_ids) add(out.items, id);
    }
  return out;
}

asio::awaitable<void> fetch_match_metadata_task(FetchMatchMetadataArgs args) {
  ServiceResult<LogWatcherState> view = co_await opened_match_view(metadata_fetch_input(args), args.watched_matches);
  if (view) {
    // Both notes need the view intact, so they go out before it is moved into the event below.
    report_unnamed(args.mail, args.match_id, *view);
    post_named_assets(args.mail, named_in_view(*view));
  }
  // The failure is turned into text here, as the event carries a plain Result; one MatchMetadata
  // is sent whichever way the lookup went.
  Result<LogWatcherState> shown = view ? Result<LogWatcherState>(std::move(*view))
                                       : fail(lookup_failure_text(args.match_id, view.error()));
  send_and_repaint(args.event_sender, backend_events::MatchMetadata{args.match_id, std::move(shown)},
                   args.gui_context.get());
}

asio::awaitable<void> refetch_match_metadata_task(RefetchMatchMetadataArgs args) {
  // An empty optional is the success case. The event then holds the match id with no error, and
  // the view itself is not part of it.
  std::optional<ServiceFailure> failed = co_await refetch_match_metadata(metadata_fetch_input(args));
  std::optional<std::string> error;
  if (failed) error = lookup_failure_text(args.match_id, *failed);
  send_and_repaint(args.event_sender, backend_events::MatchDetailReady{args.match_id, std::move(error)},
                   args.gui_context.get());
}

asio::awaitable<void> match_detail_join_task(MatchDetailJoinArgs args) {
  MatchLookupInput in{args.data_dir, args.watched_matches_path, args.api,      args.hero_names,
                      args.items,    args.watched_matches,      args.match_id, args.account_id};
  // The MatchLookupInput argument picks the history code's overload of this name; passing args
  // would call this function again.
  MatchLookupOutcome got = co_await match_detail_join_task(std::move(in));
  if (got.result) {
    report_unnamed(args.mail, args.match_id, *got.result);
    post_named_assets(args.mail, named_in_view(*got.result));
  }
  // The list goes first and without a repaint, since the MatchLookup right after it asks for one
  // that covers both.
  if (got.watched_matches)
    send_quietly(args.event_sender, backend_events::WatchedMatches{std::move(*got.watched_matches)});
  send_and_repaint(args.event_sender, backend_events::MatchLookup{args.match_id, std::move(got.result)},
                   args.gui_context.get());
  // A failed save does not hide the match: the result has already gone out, and the notice follows
  // it.
  if (got.save_error)
    send_and_repaint(args.event_sender, backend_events::SyncNotice{false, 0, std::move(*got.save_error)},
                     args.gui_context.get());
}

asio::awaitable<void> player_names_task(PlayerReAskArgs args) {
  AskOutcome o;
  o.ask = ReAsk::PlayerNames;
  // The accounts are passed without a move because either branch below hands them on in the
  // outcome.
  ServiceResult<SteamNameTable> got = co_await ask_names_again(*args.api, args.accounts, std::move(args.match_ids));
  if (got) {
    o.answered = true;
    // Every asked account counts as answered, even when the table lacks some names or is empty; an
    // empty table only means that no PlayerNames goes out.
    o.answered_accounts = std::move(args.accounts);
    if (!got->empty())
      send_and_repaint(args.event_sender, backend_events::PlayerNames{{got->begin(), got->end()}}, args.gui_context.get());
  } else {
    o.accounts = std::move(args.accounts);
    o.wait = got.error().wait;
  }
  post_outcome(args.mail, std::move(o));
}

// ---- the commands ----

asio::awaitable<void> handle(ServiceContext& ctx, commands::FetchMatchMetadata command) {
  // The task gets its own copies and shared pointers, so it depends on nothing in this handler's
  // frame, which ends as soon as the task is spawned.
  spawn_task(ctx, ctx.services.tasks.fetch_match_metadata_task,
             FetchMatchMetadataArgs{ctx.inputs.event_sender, ctx.inputs.data_dir, ctx.inputs.console_log_path,
                                    ctx.inputs.steam_root, ctx.shared.api, ctx.shared.hero_names, ctx.shared.items,
                                    ctx.shared.local_matches, ctx.shared.watched_matches, ctx.inputs.gui_context,
                                    command.match_id, command.account_id, ctx.shared.mail});
  co_return;
}
asio::awaitable<void> handle(ServiceContext& ctx, commands::RefetchMatchMetadata command) {
  spawn_task(ctx, ctx.services.tasks.refetch_match_metadata_task,
             RefetchMatchMetadataArgs{ctx.inputs.event_sender, ctx.inputs.data_dir, ctx.inputs.console_log_path,
                                      ctx.inputs.steam_root, ctx.shared.api, ctx.shared.hero_names, ctx.shared.items,
                                      ctx.shared.local_matches, ctx.inputs.gui_context, command.match_id,
                                      command.account_id});
  co_return;
}
asio::awaitable<void> handle(ServiceContext& ctx, commands::LookupMatch command) {
  spawn_task(ctx, ctx.services.tasks.match_detail_join_task,
             MatchDetailJoinArgs{ctx.inputs.event_sender, ctx.inputs.data_dir, ctx.shared.watched_matches_path,
                                 ctx.shared.api, ctx.shared.hero_names, ctx.shared.items, ctx.shared.watched_matches,
                                 ctx.inputs.gui_context, command.match_id, command.account_id, ctx.shared.mail});
  co_return;
}

// The list goes out in the same turn as its write, so a newer list already on disk is never
// followed by this older one.
asio::awaitable<void> handle(ServiceContext& ctx, commands::RemoveWatchedMatch command) {
  if (!ctx.shared.watched_matches) co_return;
  auto changed = ctx.shared.watched_matches->change_if([&](std::vector<WatchedMatchRecord>& list) {
    // erase_if gives the number removed, which decides whether there was a change. Removing 5 from
    // 5, 8, 5 leaves 8 and counts 2, a change; removing 9 counts 0, and the handler stops before
    // any write or event.
    return std::erase_if(list, [&](const WatchedMatchRecord& r) { return r.match_id == command.match_id; }) != 0;
  });
  if (!changed) co_return;
  ctx.shared.watched_matches->write_in_order(*changed, [&](const std::vector<WatchedMatchRecord>& list) {
    // A failed save is reported but does not stop the list below: the record has already left the
    // list in memory, and the window has to show that.
    if (auto saved = save_watched_matches(list, ctx.shared.watched_matches_path); !saved)
      send_and_repaint(ctx.inputs.event_sender, backend_events::SyncNotice{false, 0, std::move(saved.error())}, ctx.gui());
    send_and_repaint(ctx.inputs.event_sender, backend_events::WatchedMatches{list}, ctx.gui());
  });
}

}  // namespace vv
