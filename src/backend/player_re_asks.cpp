/*
 * Keeps the lists of players still waiting for a name or a visibility, and asks for them again.
 * Both functions pick their list, task and caps through player_ask. An outcome updates the list
 * and the schedule; the schedule's turn then starts a task with copies, and the list stays until
 * an outcome changes it.
 */
#include "src/backend/player_re_asks.h"

#include <algorithm>
#include <optional>

namespace vv {
namespace {

using PlayerTask = std::function<asio::awaitable<void>(PlayerReAskArgs)>;

struct PlayerAsk {
  PlayerReAskList LoopState::*list;
  PlayerTask BackendTasks::*task;
  size_t accounts_cap;
  size_t matches_cap;
};

PlayerAsk player_ask(ReAsk ask) {
  if (ask == ReAsk::ProfileVisibility)
    return {&LoopState::unknown_visibility, &BackendTasks::profile_visibility_task, kVisibilityReAskAccounts, 0};
  return {&LoopState::unnamed, &BackendTasks::player_names_task, kNameReAskAccounts, kNameReAskMatches};
}

}  // namespace

void take_player_re_ask_outcome(ServiceContext& ctx, const AskOutcome& o, Instant now) {
  const PlayerAsk ask = player_ask(o.ask);
  PlayerReAskList& open = ctx.loop.*ask.list;
  std::erase_if(open.accounts, [&](uint32_t a) {
    return std::find(o.answered_accounts.begin(), o.answered_accounts.end(), a) != o.answered_accounts.end();
  });
  // With 47 accounts open and 3 new ones, the cap of 48 drops the oldest 2.
  keep_newest(open.accounts, o.accounts, ask.accounts_cap);
  keep_newest(open.matches, o.match_ids, ask.matches_cap);
  // Must come before failed(): it erases the ask's entry, so players left over start again at the
  // first delay.
  if (o.answered) ctx.loop.re_asks.answered(o.ask, now);
  if (open.accounts.empty()) {
    open.matches.clear();
    return;
  }
  ctx.loop.re_asks.failed(o.ask, now, o.wait ? std::optional(saturating_after(now, *o.wait)) : std::nullopt);
}

void re_ask_players(ServiceContext& ctx, ReAsk ask) {
  const PlayerAsk a = player_ask(ask);
  const PlayerReAskList& open = ctx.loop.*a.list;
  if (open.accounts.empty() || !ctx.shared.api) return;
  spawn_task(ctx, ctx.services.tasks.*a.task,
             PlayerReAskArgs{ctx.inputs.event_sender, ctx.shared.api, ctx.shared.mail, ctx.inputs.gui_context,
                             open.accounts, open.matches});
}

}  // namespace vv
