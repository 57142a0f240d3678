#pragma once
// The player's statistics line: lead text, KDA, win rate and games on the hero played, as
// coloured text runs.
#include <string>
#include <string_view>
#include <vector>

#include "src/api/api_records.h"
#include "src/ui/components/colors.h"

namespace vv::ui {

struct StatsRun {
  std::string text;
  Rgba colour;
  bool strong = false;
  bool operator==(const StatsRun&) const = default;
};

// The runs in drawing order; mirrored reverses them (the mirrored row is laid out right to left).
// Statistics that did not come read "—% WR" and "— Games".
std::vector<StatsRun> build_stats_runs(std::string_view lead, const RosterPlayerProfile* profile, bool mirrored);

// The runs at `size` points in the room left on the line, 4 pt apart (the item spacing the caller
// set): runs that do not fit are left out from the end, the last one shown is shortened with "…"
// (fit_pieces), a separator never ends the line; a mirrored line ends at the right edge.
void draw_player_stats_line(std::string_view lead, const RosterPlayerProfile* profile, float size, bool mirrored);

}  // namespace vv::ui
