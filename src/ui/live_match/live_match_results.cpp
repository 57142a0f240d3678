/*
 * Applies the events of the log watcher and the backend to the LiveMatchState. Each handle
 * overload takes one kind of event and passes it to a function that changes the shown view, the
 * held match or the players' statistics. A watcher snapshot first runs through the phase rules,
 * which compare it with the state still shown, then replaces that state, and only then are missing
 * statistics asked for. roster_stats_requested keeps a player from being asked for twice, and a
 * raised live_revision tells keep_team_summary_current to work out the summary again.
 */
#include "src/ui/live_match/live_match_results.h"

#include <algorithm>
#include <utility>

#include "src/api/roster_profiles.h"
#include "src/core/text.h"
#include "src/server_blocker/region_label.h"

namespace vv {
namespace {

constexpr auto kHeldMatchTime = std::chrono::seconds(60);
constexpr uint8_t kPreMatch = static_cast<uint8_t>(LivePhase::Connecting);
constexpr uint8_t kInMatch = static_cast<uint8_t>(LivePhase::InMatch);

bool has_players(const LogWatcherState& s) { return !s.friendly.empty() || !s.enemy.empty(); }
// A match without an id is the same as no other, not even as another one without an id.
bool same_match(const LogWatcherState& a, const LogWatcherState& b) {
  return a.current_match_id && b.current_match_id && *a.current_match_id == *b.current_match_id;
}

// A match of the player's own in progress that the watcher did not show before: it takes the
// screen from an opened match. One already under way when the match was opened does not.
bool takes_the_screen(const std::optional<LogWatcherState>& before, const LogWatcherState& incoming) {
  const auto followed = [](const LogWatcherState& s) {
    return s.phase == LivePhase::InMatch && has_players(s) && !match_view_over(s);
  };
  if (!followed(incoming)) return false;
  // With no earlier watcher state, or one not in a followed match, the incoming match counts as
  // new. Otherwise the ids decide: 41 then 42 takes the screen, 42 then 42 does not. Two missing
  // ids compare equal here, unlike in same_match.
  return !before || !followed(*before) || before->current_match_id != incoming.current_match_id;
}

// A view shown anew asks again for the players whose statistics did not all come; what came
// stays on screen meanwhile.
void switch_to_match(LiveMatchState& live, const LiveMatchHooks& hooks) {
  LiveMatchHooks::run(hooks.show_match_tab);
  // Both steps are needed for a second ask: request_average_badges skips the keys still in this
  // set, and without the flag it also skips players who have an incomplete profile.
  live.roster_stats_requested.clear();
  live.ask_failed_profiles = true;
}

// Leaving a match view that is not the running one.
void rule_y(LiveMatchState& live, const LiveMatchHooks& hooks, const LogWatcherState& old) {
  // Only leaving an opened match drops the held one and brings the showcase back. In the other
  // case a held match stays on screen.
  if (old.opened_match_flag) {
    live.post_match_view.reset();
    live.live_view_dismissed = false;
    live.roster_stats_requested.clear();
    LiveMatchHooks::run(hooks.resume_showcase);
  } else {
    live.live_view_dismissed = false;
  }
}

// A match in progress: it drops the held match and, when it is a new one, is shown.
void rule_x(LiveMatchState& live, const LiveMatchHooks& hooks, const LogWatcherState& old, const LogWatcherState& now) {
  // The callers also come here for phases that are not a match at all, for instance when
  // connecting was broken off.
  if (phase_byte(now) != kInMatch) {
    rule_y(live, hooks, old);
    return;
  }
  live.post_match_view.reset();
  bool show;
  if (phase_byte(old) == kPreMatch) {
    // When the match was already known while connecting, the user's choice to dismiss it stays in
    // force and the tab is not switched again. If the id was missing then, same is false and the
    // match is treated as new.
    const bool same = same_match(old, now);
    if (!same) live.live_view_dismissed = false;
    show = !same && has_players(now) && !now.opened_match_flag;
  } else {
    live.live_view_dismissed = false;
    show = has_players(now) && !now.opened_match_flag;
  }
  if (show) switch_to_match(live, hooks);
  // This runs even when the tab is not switched, because the match is in progress either way. Only
  // a dismissed view leaves the showcase running.
  if (!live.live_view_dismissed) LiveMatchHooks::run(hooks.suspend_showcase);
}

// Decides from the old and the new phase what is shown, held or dropped. `old` is the caller's
// live.live_state itself, so nothing in here or in the rules it calls may overwrite that state.
void apply_phase_change(LiveMatchState& live, const LiveMatchHooks& hooks, std::chrono::steady_clock::time_point at,
                        const LogWatcherState& old, const LogWatcherState& now) {
  const uint8_t was = phase_byte(old);
  const uint8_t is = phase_byte(now);
  const bool follows_pre_match = is == kPreMatch && !now.opened_match_flag && live.follow_live_match &&
                                 !live.live_view_dismissed && has_players(now);
  // The player's own match has just ended. Opened matches are left out, since closing one is no
  // end of a match and must not start a countdown.
  if (is != kInMatch && was == kInMatch && !old.opened_match_flag && !now.opened_match_flag) {
    live.live_view_dismissed = false;
    if (has_players(old)) {
      // The held copy is made from the old state, because the incoming snapshot describes what
      // came after the match.
      LogWatcherState held = make_roster_snapshot(old);
      TeamSummary summary = summarize_match_teams(held, 1);
      // The summary had to be worked out first, since `held` is moved away here.
      live.post_match_view = PostMatchView{std::move(held), std::move(summary), at, kHeldMatchTime};
    } else {
      // Without players there is nothing to hold, so the showcase returns at once.
      live.roster_stats_requested.clear();
      LiveMatchHooks::run(hooks.resume_showcase);
    }
  } else if (was == kPreMatch) {
    // Further snapshots while still connecting only bring up the tab; any other change out of this
    // phase is settled by rule_x, which also deals with a connection that led to no match.
    if (follows_pre_match)
      LiveMatchHooks::run(hooks.show_match_tab);
    else
      rule_x(live, hooks, old, now);
  } else if (was == kInMatch) {
    // Own matches that end were taken by the first branch, so a change from a match to connecting
    // gets here only if an opened match is involved.
    if (follows_pre_match)
      LiveMatchHooks::run(hooks.show_match_tab);
    else if (is != kInMatch)
      rule_y(live, hooks, old);
    else if (!has_players(old) && has_players(now) && !now.opened_match_flag && !live.live_view_dismissed)
      LiveMatchHooks::run(hooks.show_match_tab);
  } else if (is == kPreMatch) {
    live.post_match_view.reset();
    live.live_view_dismissed = false;
    if (now.opened_match_flag) return;
    // A new connection starts following the match, drops any earlier dismissal, and has the
    // statistics asked for afresh, failed ones included.
    live.follow_live_match = true;
    if (has_players(now)) LiveMatchHooks::run(hooks.show_match_tab);
    live.roster_stats_requested.clear();
    live.ask_failed_profiles = true;
  } else {
    rule_x(live, hooks, old, now);
  }
}

const RosterEntry* matching_row(const RosterEntry& held, const LogWatcherState& view) {
  // A row with neither id can match nothing; without this check the search would run for no
  // result.
  if (!held.account_id && !held.hero_id) return nullptr;
  for (const auto* team : {&view.friendly, &view.enemy})
    for (const RosterEntry& row : *team) {
      const bool by_account = held.account_id && row.account_id == held.account_id;
      const bool by_hero = held.hero_id && row.hero_id == held.hero_id;
      // With an account id the first row that agrees in account or hero is taken, so a held row
      // with account 5 and hero 12 also finds a row that shows hero 12 without an account. Without
      // an account id the hero alone decides.
      if (held.account_id ? (by_account || (held.hero_id && by_hero)) : by_hero) return &row;
    }
  return nullptr;
}

// The result and the players' end stats and items of the fetched view, into the held match.
void merge_into_held_match(PostMatchView& held_view, const LogWatcherState& view, const std::vector<SdrPopInfo>& relays) {
  LogWatcherState& held = held_view.state;
  held.match_result_known = true;
  held.winning_team = view.winning_team;
  for (auto* team : {&held.friendly, &held.enemy})
    for (RosterEntry& row : *team)
      if (const RosterEntry* found = matching_row(row, view)) {
        // Only end stats and items are taken over; names, heroes and accounts stay as the watcher
        // saw them. Rows without a match keep their old values.
        row.hero_damage = found->hero_damage;
        row.healing = found->healing;
        row.objective_damage = found->objective_damage;
        row.item_ids = found->item_ids;
        row.unlisted_item_ids = found->unlisted_item_ids;
      }
  // The held summary has its own revision, independent of live_revision. It goes up by one, so 1
  // becomes 2 and the merge can be told from the first version.
  TeamSummary summary = summarize_match_teams(held, held_view.summary.live_revision + 1);
  summary.region_label = format_server_region_label(held.relay, held.data_center, relays);
  held_view.summary = std::move(summary);
}

}  // namespace

void request_average_badges(LiveMatchState& live, const Sender<BackendCommand>& commands) {
  // This return comes before the flag below is used up, so a wish to ask failed players again
  // survives until a match is there.
  if (live.live_state.phase <= LivePhase::Matchmaking) return;
  // The flag is cleared as it is read, so incomplete profiles are asked for again once per request
  // and not with every snapshot.
  const bool failed_too = std::exchange(live.ask_failed_profiles, false);
  std::vector<RosterProfileKey> keys;
  for (const auto* side : {&live.live_state.friendly, &live.live_state.enemy}) {
    for (const RosterEntry& row : *side) {
      const auto key = roster_profile_key(row);
      // Skips rows that cannot be identified yet and players whose answer is still awaited.
      if (!key || live.roster_stats_requested.contains(*key)) continue;
      // A stored profile is normally enough. On a second try only a complete one is, so incomplete
      // ones go out again.
      if (auto held = live.roster_player_stats.find(*key);
          held != live.roster_player_stats.end() && (!failed_too || roster_profile_complete(held->second)))
        continue;
      // Marking the key at once also keeps a key that occurs in two rows from being sent twice.
      live.roster_stats_requested.insert(*key);
      keys.push_back(*key);
    }
  }
  if (!keys.empty()) (void)commands.send(commands::FetchAverageBadges{std::move(keys)});
}

void ask_failed_profiles_again(LiveMatchState& live, const Sender<BackendCommand>& commands) {
  // Outside a match the flag simply stays set and takes effect with the first request that gets
  // past the phase check.
  live.ask_failed_profiles = true;
  request_average_badges(live, commands);
}

void keep_team_summary_current(LiveMatchState& live, const std::vector<SdrPopInfo>& relays) {
  // The revision is the only sign of a change: code that alters live_state must raise
  // live_revision, or the old summary stays on screen.
  if (live.team_summary.live_revision == live.live_revision) return;
  TeamSummary summary = summarize_match_teams(live.live_state, live.live_revision);
  summary.region_label = format_server_region_label(live.live_state.relay, live.live_state.data_center, relays);
  live.team_summary = std::move(summary);
}

void show_opened_view(LiveMatchState& live, LogWatcherState view, const Sender<BackendCommand>& commands) {
  // These two flags describe the running game and not the fetched match, so they are carried over
  // before the view replaces the state they are read from.
  view.game_running = live.live_state.game_running;
  view.missing_condebug = live.live_state.missing_condebug;
  live.live_state = std::move(view);
  live.live_revision = bump_revision(live.live_revision);
  request_average_badges(live, commands);
}

bool is_shown_as_opened(const LiveMatchState& live, uint64_t match_id) {
  // A missing match id compares unequal to any number, so an opened view without an id is not
  // taken for this match.
  return live.live_state.opened_match_flag && live.live_state.current_match_id == match_id;
}

void apply_live_snapshot(LiveMatchState& live, LogWatcherState incoming, const LiveMatchHooks& hooks,
                         std::chrono::steady_clock::time_point now, const Sender<BackendCommand>& commands) {
  if (live.live_state.opened_match_flag && !live.leaving_opened_match &&
      !takes_the_screen(live.watcher_state, incoming)) {
    // The opened match stays; only the running game's flags follow the watcher.
    const bool game_closed = live.live_state.game_running && !incoming.game_running;
    live.live_state.game_running = incoming.game_running;
    live.live_state.missing_condebug = incoming.missing_condebug;
    // The snapshot is kept though it is not shown: the next one is compared with it to tell a new
    // match from one already under way.
    live.watcher_state = std::move(incoming);
    if (game_closed) LiveMatchHooks::run(hooks.reload_builds);
    live.live_revision = bump_revision(live.live_revision);
    return;
  }
  // From here the watcher's state is the shown one, so the separate copy goes and the request to
  // leave is used up.
  live.leaving_opened_match = false;
  live.watcher_state.reset();
  // This is a reference and not a copy. After live_state is assigned below, it would read the new
  // state, which is why the phase rules and game_closed come first.
  const LogWatcherState& old = live.live_state;
  if (phase_byte(incoming) != kPreMatch) live.follow_live_match = false;
  apply_phase_change(live, hooks, now, old, incoming);
  const bool game_closed = old.game_running && !incoming.game_running;
  live.live_state = std::move(incoming);
  if (game_closed) LiveMatchHooks::run(hooks.reload_builds);
  live.live_revision = bump_revision(live.live_revision);
  // Comes after the assignment because the players are read from live_state.
  request_average_badges(live, commands);
}

void apply_result(LiveMatchState& live, backend_events::AverageBadges& event) {
  for (auto& [key, profile] : event.players) {
    // The answer has come, so the key is free for a later ask. Keys that the event does not
    // contain stay marked.
    live.roster_stats_requested.erase(key);
    auto held = live.roster_player_stats.find(key);
    if (held == live.roster_player_stats.end())
      live.roster_player_stats.emplace(key, std::move(profile));
    else
      held->second = merge_roster_profile(held->second, std::move(profile));
  }
}

void apply_match_metadata(LiveMatchState& live, backend_events::MatchMetadata& event,
                          const std::vector<SdrPopInfo>& relays, const Sender<BackendCommand>& commands) {
  const bool opened = is_shown_as_opened(live, event.match_id);
  // A failure is told only in the view of the match it concerns. For a held match it changes
  // nothing, and the watcher's data stays.
  if (!event.result) {
    if (!opened) return;
    live.live_state.view_message = std::move(event.result.error());
    live.live_revision = bump_revision(live.live_revision);
    return;
  }
  // An opened match is replaced as a whole, while a held one below only takes over results. An
  // answer that fits neither is dropped.
  if (opened) {
    show_opened_view(live, std::move(*event.result), commands);
    return;
  }
  if (live.post_match_view && live.post_match_view->state.current_match_id == event.match_id)
    merge_into_held_match(*live.post_match_view, *event.result, relays);
}

void fill_in_items(LiveMatchState& live, const LiveMatchInputs& in, uint32_t account_id,
                   const Sender<BackendCommand>& commands) {
  LogWatcherState& view = live.live_state;
  // all_of is true for an empty side, so the checks below also ask for players; otherwise a view
  // without rows would count as lacking its items.
  const auto without_items = [](const std::vector<RosterEntry>& side) {
    return std::all_of(side.begin(), side.end(), [](const RosterEntry& r) { return r.item_ids.empty(); });
  };
  // For an opened match the items come with the match data, so it is fetched again, and only if
  // neither team has a single item. A watcher view is filled in place instead.
  if (view.opened_match_flag) {
    if (view.preview && view.current_match_id && has_players(view) && without_items(view.friendly) &&
        without_items(view.enemy))
      (void)commands.send(commands::FetchMatchMetadata{*view.current_match_id, account_id});
    return;
  }
  if (!in.name_items || !has_players(view)) return;
  in.name_items(view);
  live.live_revision = bump_revision(live.live_revision);
}

void refill_updated_items(LiveMatchState& live, const std::set<uint32_t>& were_updating,
                          const std::set<uint32_t>& updating, uint32_t account_id,
                          const Sender<BackendCommand>& commands) {
  // An item counts once its update is over: with 3 and 5 updating before and only 5 now, it is 3
  // that ended.
  const auto ended = [&](uint32_t id) { return were_updating.contains(id) && !updating.contains(id); };
  const auto ask_again = [&](const LogWatcherState& view) {
    if (!view.current_match_id) return;
    for (const auto* side : {&view.friendly, &view.enemy})
      for (const RosterEntry& r : *side)
        if (std::any_of(r.unlisted_item_ids.begin(), r.unlisted_item_ids.end(), ended)) {
          (void)commands.send(commands::FetchMatchMetadata{*view.current_match_id, account_id});
          // One fetch brings the whole match, so the first affected row ends the search for this
          // view.
          return;
        }
  };
  // The watcher's own view is not asked for here; only opened and held matches are.
  if (live.live_state.opened_match_flag) ask_again(live.live_state);
  if (live.post_match_view) ask_again(live.post_match_view->state);
}

void name_heroes(LiveMatchState& live, const std::map<uint32_t, HeroAsset>& heroes) {
  bool renamed = false;
  auto rename = [&](LogWatcherState& view) {
    for (auto* side : {&view.friendly, &view.enemy})
      for (RosterEntry& row : *side) {
        if (!row.hero_id) continue;
        const auto it = heroes.find(*row.hero_id);
        // Unknown heroes and empty names leave the row as it is, and an equal name is skipped so
        // that it does not count as a change.
        if (it == heroes.end() || it->second.name.empty() || it->second.name == row.hero_name) continue;
        row.hero_name = it->second.name;
        renamed = true;
      }
  };
  rename(live.live_state);
  if (live.post_match_view) rename(live.post_match_view->state);
  // The revision goes up once at most, however many rows changed, and also when the change was
  // only in the held match.
  if (renamed) live.live_revision = bump_revision(live.live_revision);
}

void name_players(LiveMatchState& live, const std::map<uint32_t, std::string>& names) {
  bool named = false;
  auto fill = [&](LogWatcherState& view) {
    for (auto* side : {&view.friendly, &view.enemy})
      for (RosterEntry& row : *side) {
        // Only blank names are filled; a name already in the row is not overwritten.
        if (!row.account_id || !row.name.empty()) continue;
        const auto it = names.find(*row.account_id);
        if (it == names.end() || it->second.empty()) continue;
        row.name = it->second;
        named = true;
      }
  };
  fill(live.live_state);
  if (live.post_match_view) fill(live.post_match_view->state);
  if (named) live.live_revision = bump_revision(live.live_revision);
}

FollowUps handle(LiveMatchState& live, const FeaturePorts&, const LiveMatchInputs&, backend_events::PlayerNames& event) {
  name_players(live, event.names);
  return {};
}

void fill_in_visibility(LiveMatchState& live, const std::map<uint32_t, SteamVisibility>& visibility) {
  // The profiles are keyed by more than an account number in itself, so each one is looked up by
  // its key's account id.
  for (auto& [key, profile] : live.roster_player_stats)
    if (const auto it = visibility.find(key.account_id); it != visibility.end()) {
      profile.steam_visibility = it->second;
      // An earlier failure no longer holds once a value has arrived.
      profile.visibility_failure.reset();
    }
}

FollowUps handle(LiveMatchState& live, const FeaturePorts&, const LiveMatchInputs&,
                 backend_events::PlayerVisibility& event) {
  fill_in_visibility(live, event.visibility);
  return {};
}

FollowUps handle(LiveMatchState& live, const FeaturePorts&, const LiveMatchInputs&,
                 backend_events::AverageBadges& event) {
  apply_result(live, event);
  // New statistics bring ranks and heroes whose pictures may not be loaded yet.
  return FollowUps{.request_images = true};
}

FollowUps handle(LiveMatchState& live, const FeaturePorts& ports, const LiveMatchInputs& in,
                 backend_events::LiveSnapshot& event) {
  // The live view's failure on the status line goes once the log reads again or the board is
  // shown (and not while the player has put another line there).
  const LogWatcherState& before = live.live_state.opened_match_flag && live.watcher_state ? *live.watcher_state
                                                                                           : live.live_state;
  const LogWatcherState& now = event.snapshot;
  // Both values must be worked out before the snapshot is applied, as that changes the states they
  // are read from.
  const bool reads_again = before.load_error && !now.load_error;
  const bool board = !now.load_error && now.phase >= LivePhase::Connecting && has_players(now);
  if (!live.failure_said.empty() && (reads_again || board)) {
    // The status line is cleared only if it still shows this failure. The remembered text goes in
    // either case, so a later line with the same words is not removed by mistake.
    if (ports.status.text == live.failure_said) ports.status = StatusLine{};
    live.failure_said.clear();
  }
  // The names only fill the rows; the phase logic reads none of them.
  if (in.name_items) in.name_items(event.snapshot);
  apply_live_snapshot(live, std::move(event.snapshot), in.hooks, in.now, ports.commands);
  return FollowUps{.request_images = true};
}

FollowUps handle(LiveMatchState& live, const FeaturePorts& ports, const LiveMatchInputs& in,
                 backend_events::MatchMetadata& event) {
  FollowUps after{.request_images = true};
  after.reindex_match_details = event.result.has_value();
  apply_match_metadata(live, event, in.relays, ports.commands);
  return after;
}

FollowUps handle(LiveMatchState& live, const FeaturePorts& ports, const LiveMatchInputs&,
                 backend_events::LiveViewFailed& event) {
  // The text is copied before the next line moves it away; the copy lets a later snapshot
  // recognise its own message on the status line.
  live.failure_said = event.message;
  ports.status = StatusLine{0, std::move(event.message)};
  return {};
}

}  // namespace vv
