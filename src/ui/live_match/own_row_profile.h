#pragma once
// The player's own row of a board: what the window knows of the player's own profile (its rank,
// games, the hero's figures and recent matches) stands in for the parts the board's own asks
// did not bring, so that the row never reads unknown beside a header that knows.
#include <optional>
#include <string>

#include "src/api/api_records.h"
#include "src/records/profile_records.h"

namespace vv::ui {

// `board`: the board's profile of the own row (none: not come yet); `hero_id`: the row's hero.
// None when `own` is not the row's account or knows nothing the board lacks.
std::optional<RosterPlayerProfile> own_row_profile(const LocalProfileSummary& own, uint32_t account_id,
                                                   std::optional<uint32_t> hero_id, const RosterPlayerProfile* board);

}  // namespace vv::ui
