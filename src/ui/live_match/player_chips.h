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

// The player's match counts are known: they come from the player's hero statistics (its top
// heroes are listed). A match history alone gives only the matches the service stored, fewer
// than were played, and none says nothing.
bool match_counts_known(const RosterPlayerProfile& profile);

// At most five chips, in order: peak, streak, hero record, new player, new hero. The newcomer
// chips ("NEW PLAYER" at 75 matches or fewer, "NEW HERO" under 6 on the hero) need known match
// counts and no history error: an unknown count is no newcomer.
std::vector<PlayerChip> build_player_chips(const RosterPlayerProfile& profile);

// The label at 9 pt plus 12 pt of margins and border.
float player_chip_width(const PlayerChip& chip);
// One chip at the cursor, with its tooltip on hover.
WidgetResponse draw_player_chip(const PlayerChip& chip);

}  // namespace vv::ui
