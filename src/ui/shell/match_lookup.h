#pragma once
// The Match ID pill: whether a match view is on screen, the MATCH click, the lookup of a
// submitted entry and its answer.
#include <cstdint>
#include <optional>
#include <string>

#include "src/protocol/backend_events.h"
#include "src/protocol/channel.h"
#include "src/protocol/commands.h"
#include "src/ui/components/feature_ports.h"
#include "src/ui/components/status_line.h"
#include "src/ui/live_match/live_match_state.h"
#include "src/ui/live_match/match_transitions.h"
#include "src/ui/shell/shell_state.h"

namespace vv {

// The live panel, the followed pre-match or the held match, on the active match tab.
bool match_view_shown(bool match_tab_active, const LiveMatchState& live);

// The player's own match runs now, as the watcher follows it (pre-match, or in a match the log
// follows live), whether it is on screen or waits behind an opened match.
bool own_match_running(const LiveMatchState& live);

// The MATCH click: true when the entry counts as submitted (while the player's own match runs it
// never does: MATCH opens that match, whatever the entry still holds; Enter looks the entry up).
// Otherwise it leaves a shown match view (an opened one for the running match), or shows the
// running or held match, else reads the console log of `deadlock_dir` again, else opens the last
// archived roster's match.
bool match_click_action(const ShellState& shell, LiveMatchState& live, bool view_shown,
                        const std::optional<std::string>& deadlock_dir, uint32_t account_id,
                        const LiveMatchHooks& hooks, const Sender<BackendCommand>& commands);

// Looks the entry's match up: an opened-match state waiting for the answer and one LookupMatch;
// an entry that is no match id only says so on `status`.
void lookup_match_id(ShellState& shell, LiveMatchState& live, StatusLine& status, uint32_t account_id,
                     const LiveMatchHooks& hooks, const Sender<BackendCommand>& commands);

// The lookup's answer: shown when its match is the opened one; a failure goes on the card, or
// on `status` when the card is not there.
void apply_match_lookup(ShellState& shell, LiveMatchState& live, StatusLine& status, backend_events::MatchLookup& event,
                        const Sender<BackendCommand>& commands);

// The lookup's answer, as the window routes it: it fills the live match view's opened match and
// asks for the pictures that view may now draw and for a new scan of the replay library.
template <class E>
inline constexpr bool is_lookup_event_v = is_one_of_v<E, backend_events::MatchLookup>;
FollowUps handle(ShellState& shell, const FeaturePorts& ports, LiveMatchState& live, backend_events::MatchLookup& event);

}  // namespace vv
