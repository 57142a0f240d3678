#pragma once
// Which players of one side queue together, estimated from overlapping recent histories or a
// shared previous match, and the party chip each member gets. Recomputed every frame.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "src/api/api_records.h"
#include "src/log_watcher/log_watcher_state.h"
#include "src/ui/live_match/player_chips.h"

namespace vv::ui {

struct PartyEdge {
  size_t other = 0;
  size_t shared = 0;
  bool strong = false;
  bool operator==(const PartyEdge&) const = default;
};

// One optional chip per row, in row order.
std::vector<std::optional<PlayerChip>> estimate_parties(const std::vector<RosterEntry>& rows,
                                                        const std::map<RosterProfileKey, RosterPlayerProfile>& profiles,
                                                        std::optional<uint64_t> current_match_id);

}  // namespace vv::ui
