/*
 * Turns backend results into changes of the live match state in AppState. A watcher snapshot first
 * goes through apply_phase_change, which compares its phase with the previous one and decides on
 * the view, the held match and the showcase; only then does it replace live_state. Fetched matches
 * take another path, into the opened match through show_opened_view or into the held one through
 * merge_into_held_match. A change to live_state is followed by a bump of live_revision.
 */
#include "src/main/live_results.h"

#include <utility>

#include "src/core/text.h"
#include "src/main/backend/asset_name_index.h"
#include "src/main/history_results.h"
#include "src/main/match_transitions.h"
#include "src/main/pump_seams.h"
#include "src/server_blocker/region_label.h"

namespace vv {
namespace {

constexpr auto kHeldMatchTime = std::chrono::seconds(60);
constexpr uint8_t kPreMatch = static_cast<uint8_t>(LivePhase::Connecting);
constexpr uint8_t kInMatch = static_cast<uint8_t>(LivePhase::InMatch);

uint8_t phase_of(const LogWatcherState& s) { return static_cast<uint8_t>(s.phase); }
bool has_players(const LogWatcherState& s) { return !s.friendly.empty() || !s.enemy.empty(); }
// Two unknown ids do not count as the same match, so a snapshot without an id is treated as a new
// one.
bool same_match(const LogWatcherState& a, const LogWatcherState& b) {
  return a.current_match_id && b.current_match_id && *a.current_match_id == *b.current_match_id;
}

void suspend_showcase(AppState& state) {
  state.showcase.showcase_suspended = true;
  state.showcase.showcase_fade = 0.0f;
}
// The showcase clock is reset to now, so the time spent suspended does not count as elapsed
// animation time.
void resume_showcase(AppState& state) {
  state.showcase.showcase_suspended = false;
  state.showcase.showcase_fade = 0.0f;
  state.showcase.showcase_clock = state.clock->monotonic();
  start_hideout_scene_load(state);
}

// Players whose statistics failed to load are asked for again.
void prune_roster_player_stats(AppState& state) {
  // An error alone is not enough: a profile with an error but 12 total games still has something
  // to show and stays.
  std::erase_if(state.roster_player_stats, [](const auto& entry) {
    const RosterPlayerProfile& p = entry.second;
    return p.history_error && p.recent_matches.empty() && p.total_games == 0;
  });
}

void switch_to_match(AppState& state) {
  state.active_view = kViewHideoutHistory;
  state.roster_stats_requested.clear();
  prune_roster_player_stats(state);
}

// Leaving a match view that is not the running one.
void rule_y(AppState& state, const LogWatcherState& old) {
  // open_match suspended the showcase for an opened match, so leaving one restarts the scene and
  // forgets the roster requests. Otherwise clearing the dismissal is enough.
  if (old.opened_match_flag) {
    state.post_match_view.reset();
    state.live_view_dismissed = false;
    state.roster_stats_requested.clear();
    resume_showcase(state);
  } else {
    state.live_view_dismissed = false;
  }
}

// A match in progress: it drops the held match and, when it is a new one, is shown.
void rule_x(AppState& state, const LogWatcherState& old, const LogWatcherState& now) {
  if (phase_of(now) != kInMatch) {
    rule_y(state, old);
    return;
  }
  state.post_match_view.reset();
  bool show;
  // Coming from the pre-match phase, the same id means the user has already had the chance to see
  // or leave this match: Connecting 42 to InMatch 42 keeps a dismissal and does not switch the
  // view. A different or unknown id clears the dismissal and shows the match once it has players.
  if (phase_of(old) == kPreMatch) {
    const bool same = same_match(old, now);
    if (!same) state.live_view_dismissed = false;
    show = !same && has_players(now) && !now.opened_match_flag;
  } else {
    state.live_view_dismissed = false;
    show = has_players(now) && !now.opened_match_flag;
  }
  if (show) switch_to_match(state);
  // Checked after the dismissal may have been cleared above; a match the user left keeps the
  // showcase running.
  if (!state.live_view_dismissed) suspend_showcase(state);
}

// Branch order matters: the end of a running match is tested first, then the old phase, and the
// new phase decides only when the old one was neither pre-match nor in-match. Both states must
// still be intact, so the caller runs this before it moves the snapshot.
void apply_phase_change(AppState& state, const LogWatcherState& old, const LogWatcherState& now) {
  const uint8_t was = phase_of(old);
  const uint8_t is = phase_of(now);
  const bool follows_pre_match = is == kPreMatch && !now.opened_match_flag && state.follow_live_match &&
                                 !state.live_view_dismissed && has_players(now);
  // A watched match has just ended. With players known, a copy of its roster is held from now for
  // kHeldMatchTime; with an empty roster there is nothing to hold and the hideout scene returns at
  // once.
  if (is != kInMatch && was == kInMatch && !old.opened_match_flag && !now.opened_match_flag) {
    state.live_view_dismissed = false;
    if (has_players(old)) {
      LogWatcherState held = make_roster_snapshot(old);
      // Summarized before held is moved into the view on the next line.
      TeamSummary summary = summarize_match_teams(held, 1);
      state.post_match_view = PostMatchView{std::move(held), std::move(summary), state.clock->monotonic(), kHeldMatchTime};
    } else {
      state.roster_stats_requested.clear();
      resume_showcase(state);
    }
  } else if (was == kPreMatch) {
    if (follows_pre_match)
      state.active_view = kViewHideoutHistory;
    else
      rule_x(state, old, now);
  } else if (was == kInMatch) {
    // Past the first branch, either the match is still running or one of the two states is an
    // opened match. When it is still running, the view switches on the one snapshot where the
    // roster goes from empty to filled, so later snapshots do not pull the user back.
    if (follows_pre_match)
      state.active_view = kViewHideoutHistory;
    else if (is != kInMatch)
      rule_y(state, old);
    else if (!has_players(old) && has_players(now) && !now.opened_match_flag && !state.live_view_dismissed)
      state.active_view = kViewHideoutHistory;
  } else if (is == kPreMatch) {
    // A fresh connection drops the held match even while an opened match is on screen; following
    // the new match and clearing its roster requests happen only when none is opened.
    state.post_match_view.reset();
    state.live_view_dismissed = false;
    if (now.opened_match_flag) return;
    state.follow_live_match = true;
    if (has_players(now)) state.active_view = kViewHideoutHistory;
    state.roster_stats_requested.clear();
    prune_roster_player_stats(state);
  } else {
    rule_x(state, old, now);
  }
}

// The fetched view replaces the opened match; the running-game flags are the watcher's.
void show_opened_view(AppState& state, LogWatcherState view) {
  // Taken from the old live_state before the assignment below overwrites it.
  view.game_running = state.live_state.game_running;
  view.missing_condebug = state.live_state.missing_condebug;
  state.live_state = std::move(view);
  state.live_revision = bump_revision(state.live_revision);
  request_average_badges(state);
}

// An empty current_match_id compares unequal to any id, so no check for a missing id is needed.
bool is_shown_as_opened(const AppState& state, uint64_t match_id) {
  return state.live_state.opened_match_flag && state.live_state.current_match_id == match_id;
}

const RosterEntry* matching_row(const RosterEntry& held, const LogWatcherState& view) {
  // Without this, a held row with neither account nor hero would have nothing to be told apart by.
  if (!held.account_id && !held.hero_id) return nullptr;
  for (const auto* team : {&view.friendly, &view.enemy})
    for (const RosterEntry& row : *team) {
      const bool by_account = held.account_id && row.account_id == held.account_id;
      const bool by_hero = held.hero_id && row.hero_id == held.hero_id;
      // A held row with an account accepts a row with that account or with the same hero; one
      // without an account goes by hero alone. The first hit wins, friendly team before enemy. The
      // pointer refers into view and is good only as long as view is.
      if (held.account_id ? (by_account || (held.hero_id && by_hero)) : by_hero) return &row;
    }
  return nullptr;
}

// The result and the players' end stats and items of the fetched view, into the held match.
void merge_into_held_match(AppState& state, PostMatchView& held_view, const LogWatcherState& view) {
  LogWatcherState& held = held_view.state;
  held.match_result_known = true;
  held.winning_team = view.winning_team;
  for (auto* team : {&held.friendly, &held.enemy})
    for (RosterEntry& row : *team)
      if (const RosterEntry* found = matching_row(row, view)) {
        row.hero_damage = found->hero_damage;
        row.healing = found->healing;
        row.objective_damage = found->objective_damage;
        row.item_ids = found->item_ids;
      }
  // Built after the rows have received their end stats. The revision continues from the old
  // summary, so 1 becomes 2, and the region label is set again because the whole summary is
  // replaced.
  TeamSummary summary = summarize_match_teams(held, held_view.summary.live_revision + 1);
  summary.region_label = format_server_region_label(held.relay, held.data_center, state.server_blocker.relay_list);
  held_view.summary = std::move(summary);
}

}  // namespace

void apply_result(AppState& state, platform::GuiContext&, backend_events::LiveSnapshot& event) {
  LogWatcherState& incoming = event.snapshot;
  const LogWatcherState& old = state.live_state;
  // Has to precede apply_phase_change, which reads follow_live_match to decide whether a pre-match
  // lobby takes over the view.
  if (phase_of(incoming) != kPreMatch) state.follow_live_match = false;
  apply_phase_change(state, old, incoming);
  if (!state.item_assets.empty()) {
    const ItemTable items(state.item_assets.begin(), state.item_assets.end());
    index_item_names(incoming, build_asset_name_index(items));
  }
  // old refers to state.live_state itself, so the comparison must be made before the move below
  // replaces it.
  const bool game_closed = old.game_running && !incoming.game_running;
  state.live_state = std::move(incoming);
  if (game_closed) request_builds_load(state, true);
  state.live_revision = bump_revision(state.live_revision);
  request_average_badges(state);
}

void apply_result(AppState& state, platform::GuiContext&, backend_events::AverageBadges& event) {
  // Replaces whole profiles for the players in the event; those of other players stay.
  for (auto& [key, profile] : event.players) state.roster_player_stats.insert_or_assign(key, std::move(profile));
}

void apply_result(AppState& state, platform::GuiContext&, backend_events::MatchMetadata& event) {
  const bool opened = is_shown_as_opened(state, event.match_id);
  if (!event.result) {
    // A failed fetch is reported only in the opened match it belongs to; for a held match it
    // passes silently.
    if (!opened) return;
    state.live_state.view_message = std::move(event.result.error());
    state.live_revision = bump_revision(state.live_revision);
    return;
  }
  // The history gains the details even when the match is no longer on screen.
  index_cached_details(state);
  state.history_revision = bump_revision(state.history_revision);
  if (opened) {
    show_opened_view(state, std::move(*event.result));
    return;
  }
  if (state.post_match_view && state.post_match_view->state.current_match_id == event.match_id)
    merge_into_held_match(state, *state.post_match_view, *event.result);
}

void apply_result(AppState& state, platform::GuiContext&, backend_events::MatchLookup& event) {
  // A late answer for an earlier id leaves a newer lookup pending.
  if (state.pending_lookup_match_id == event.match_id) state.pending_lookup_match_id.reset();
  const LogWatcherState& live = state.live_state;
  if (!live.opened_match_flag || !live.current_match_id) {
    if (!event.result) state.status_message = AppState::StatusLine{0, std::move(event.result.error())};
    return;
  }
  const bool shown = *live.current_match_id == event.match_id;
  if (!event.result) {
    // The card shows the failure; the status line only when the card is not there.
    if (shown) {
      state.live_state.view_message = std::move(event.result.error());
      state.live_revision = bump_revision(state.live_revision);
    } else {
      state.status_message = AppState::StatusLine{0, std::move(event.result.error())};
    }
    return;
  }
  if (shown) show_opened_view(state, std::move(*event.result));
}

void apply_result(AppState& state, platform::GuiContext&, backend_events::PendingCheckState& event) {
  if (auto it = state.pending_checks.find(event.match_id); it != state.pending_checks.end())
    it->second.status = static_cast<MatchSyncStatus>(event.state);
}

void apply_result(AppState& state, platform::GuiContext&, backend_events::PendingChecked& event) {
  if (auto it = state.pending_checks.find(event.match_id); it != state.pending_checks.end())
    it->second.finished_at = state.clock->monotonic();
}

}  // namespace vv
