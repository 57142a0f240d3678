#pragma once
// Chips: small framed tags that sum up what is notable about a roster player (peak rank,
// streaks, hero record, inexperience), and the party chips of the roster column.
#include <optional>
#include <string>
#include <vector>

#include "src/api/api_records.h"
#include "src/ui/components/colors.h"
#include "src/ui/components/widgets.h"

namespace vv::ui {

struct PlayerChip {
  std::string label;
  std::string tooltip;
  Rgba text_color;
  Rgba fill_color;  // straight alpha (made from the premultiplied table values)
  Rgba stroke_color;
  bool operator==(const PlayerChip&) const = default;
};

// The higher of the Season 1 and Pre-MM ranks (tier 0 is none), Season 1 on a tie.
struct PeakRank {
  const RankBadge* badge = nullptr;
  const char* source = "";  // "Season 1" or "Pre-MM"
};
std::optional<PeakRank> peak_rank(const RosterPlayerProfile& profile);

// At most five chips, in order: peak, streak, hero record, new player, new hero.
std::vector<PlayerChip> build_player_chips(const RosterPlayerProfile& profile);

// The label at 9 pt plus 12 pt of margins and border.
float player_chip_width(const PlayerChip& chip);
// One chip at the cursor, with its tooltip on hover.
WidgetResponse draw_player_chip(const PlayerChip& chip);

}  // namespace vv::ui
