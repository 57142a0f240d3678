#pragma once
// The live match view's results: the console watcher's state with its phase logic (when the
// window switches to the match view, holds a finished match for a minute, suspends or resumes
// the showcase), roster statistics and a fetched or looked-up match.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "src/protocol/channel.h"
#include "src/records/assets.h"
#include "src/protocol/commands.h"
#include "src/protocol/backend_events.h"
#include "src/ui/components/feature_ports.h"
#include "src/server_blocker/sdr_records.h"
#include "src/ui/live_match/live_match_state.h"
#include "src/ui/live_match/match_transitions.h"

namespace vv {

// The watcher's new state; a game that has just closed runs `hooks.reload_builds`. A finished
// match is held from `now`.
void apply_live_snapshot(LiveMatchState& live, LogWatcherState incoming, const LiveMatchHooks& hooks,
                         std::chrono::steady_clock::time_point now, const Sender<BackendCommand>& commands);
// The answered profiles: new ones kept, held ones merged (merge_roster_profile), their asks
// no longer under way.
void apply_result(LiveMatchState& live, backend_events::AverageBadges& event);
// Shown in the opened match, else merged into the held match of the same id, else dropped; a
// failure shows only in the opened match of that id.
void apply_match_metadata(LiveMatchState& live, backend_events::MatchMetadata& event,
                          const std::vector<SdrPopInfo>& relays, const Sender<BackendCommand>& commands);

// The opened match of `match_id` is on screen.
bool is_shown_as_opened(const LiveMatchState& live, uint64_t match_id);
// The fetched view replaces the opened match; the running-game flags are the watcher's.
void show_opened_view(LiveMatchState& live, LogWatcherState view, const Sender<BackendCommand>& commands);

// The team summary of the live or opened match, rebuilt when the match view changed.
void keep_team_summary_current(LiveMatchState& live, const std::vector<SdrPopInfo>& relays);

// The roster players' statistics: once per key, keys held or under way are left out; one
// command for the rest. Held profiles with parts that did not come are asked for again only
// when the view was shown anew (the backend asks them again on its own schedule meanwhile).
void request_average_badges(LiveMatchState& live, const Sender<BackendCommand>& commands);
// The player's MATCH: the view's players whose statistics did not all come are asked again now.
void ask_failed_profiles_again(LiveMatchState& live, const Sender<BackendCommand>& commands);

// What the live match view's handlers read beside their state and ports: the hooks into the
// rest of the window, the time a finished match is held from, the relays of the region label and
// what resolves the roster's item names to ids (none: the names stay unresolved).
struct LiveMatchInputs {
  LiveMatchHooks hooks;
  std::chrono::steady_clock::time_point now{};
  const std::vector<SdrPopInfo>& relays;
  std::function<void(LogWatcherState&)> name_items{};
};

// The window's first item list came: the live board's item names are resolved now (not at its
// next snapshot), and a finished match on screen without a single item (they were left out for
// want of the list) is asked again, to be shown with them.
void fill_in_items(LiveMatchState& live, const LiveMatchInputs& in, uint32_t account_id,
                   const Sender<BackendCommand>& commands);
// The item list was asked again for items a finished match on screen bought (the opened one or
// the held one), and that ask ended: the match is asked again (its stored detail kept the
// purchases, so no new ask of the match goes out) to show them as the new list knows them.
void refill_updated_items(LiveMatchState& live, const std::set<uint32_t>& were_updating,
                          const std::set<uint32_t>& updating, uint32_t account_id,
                          const Sender<BackendCommand>& commands);

// A hero list came: the rows of the match on screen and of the held one take its hero names (a
// name made before the list, "Hero 12", is replaced).
void name_heroes(LiveMatchState& live, const std::map<uint32_t, HeroAsset>& heroes);
// Names asked again came: the rows without a name of the match on screen and of the held one
// take theirs.
void name_players(LiveMatchState& live, const std::map<uint32_t, std::string>& names);
// Visibilities asked again came: the held profiles of those players take theirs.
void fill_in_visibility(LiveMatchState& live, const std::map<uint32_t, SteamVisibility>& visibility);

// The live match view's events, as the window routes them: the watcher's snapshot, the roster
// statistics, the fetched matches and a failed console-log reading. The first three ask for the
// pictures the view may now draw; fetched match details also ask for the history's details to
// be indexed again.
template <class E>
inline constexpr bool is_live_match_event_v =
    is_one_of_v<E, backend_events::AverageBadges, backend_events::LiveSnapshot, backend_events::MatchMetadata,
                backend_events::LiveViewFailed, backend_events::PlayerNames, backend_events::PlayerVisibility>;
FollowUps handle(LiveMatchState& live, const FeaturePorts& ports, const LiveMatchInputs& in,
                 backend_events::AverageBadges& event);
FollowUps handle(LiveMatchState& live, const FeaturePorts& ports, const LiveMatchInputs& in,
                 backend_events::LiveSnapshot& event);
FollowUps handle(LiveMatchState& live, const FeaturePorts& ports, const LiveMatchInputs& in,
                 backend_events::MatchMetadata& event);
FollowUps handle(LiveMatchState& live, const FeaturePorts& ports, const LiveMatchInputs& in,
                 backend_events::PlayerNames& event);
FollowUps handle(LiveMatchState& live, const FeaturePorts& ports, const LiveMatchInputs& in,
                 backend_events::PlayerVisibility& event);
// The MATCH click's console-log reading failed: the reason goes on the main window's status line.
FollowUps handle(LiveMatchState& live, const FeaturePorts& ports, const LiveMatchInputs& in,
                 backend_events::LiveViewFailed& event);

}  // namespace vv
