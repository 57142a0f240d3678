#pragma once
// One side of the live roster: header line, colour bar, then one card per row with the party
// estimate's chips, hairlines between cards.
#include <optional>
#include <string_view>
#include <vector>

#include "src/log_watcher/log_watcher_state.h"
#include "src/ui/live_match/roster_card.h"

namespace vv::ui {

// `in.mirrored` and `in.accent` are the side's; a card's status text replaces `status`.
void draw_team_roster(std::string_view label, const std::vector<RosterEntry>& players, const CardInputs& in,
                      std::optional<StatusLine>& status);

}  // namespace vv::ui
