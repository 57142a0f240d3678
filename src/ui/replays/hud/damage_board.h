#pragma once
// The damage board of both teams shown while Tab is held or the board is pinned: each player's
// damage to enemy heroes in the board's window, one pillar column per player.
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "src/builds/catalog/catalog_records.h"
#include "src/records/assets.h"
#include "src/replays/analytics/player_state_at.h"
#include "src/replays/analytics/slot_queries.h"
#include "src/ui/components/widgets.h"
#include "src/ui/replays/hud/hud_paint.h"
#include "src/ui/replays/model/view_state.h"

namespace vv::ui::hud {

struct BoardSlot {
  uint32_t total = 0;
  std::vector<DamageSourceRow> sources;  // by damage, hits, ability id, type
};
// Hero-to-enemy-hero damage per attacker slot in the window ending at t, as the game counts it;
// each slot's own start for the current-life window. The full match counts from the match's
// start: what a broadcast's player had dealt before the recording began is one source of its own
// (kDamageTypeBeforeRecording), the rest by source from the recording's records.
std::array<BoardSlot, 12> board_damage(const ReplayTimeline& timeline, const DamageWindowChoice& window, float t);

struct BoardTotals {
  uint32_t amber = 0, sapphire = 0;
  uint32_t peak = 1;  // the largest row total, at least 1
  bool operator==(const BoardTotals&) const = default;
};
BoardTotals board_totals(const std::array<BoardSlot, 12>& slots, const std::vector<SlotRow>& amber,
                         const std::vector<SlotRow>& sapphire);

struct BoardSizes {
  float content_w = 0, content_h = 0;  // c, a
  float legend_w = 0, gap = 0, column_w = 0, portrait_h = 0, list_h = 0;
  bool operator==(const BoardSizes&) const = default;
};
BoardSizes board_sizes(float area_w, float area_h, size_t amber_rows, size_t sapphire_rows);
// The board's area (L, T + 8)-(R, B - 8), when it is at least 240 x 160.
std::optional<ScreenRect> board_area(const ScreenRect& viewport);

void damage_board(const ScreenRect& area, ReplayViewState& view, const ReplayTimeline& timeline, float match_time_s,
                  const std::vector<SlotRow>& amber, const std::vector<SlotRow>& sapphire,
                  const std::map<uint32_t, HeroAsset>& hero_names, const std::map<uint32_t, ItemAsset>& items,
                  const BuildsCatalog* catalog, const TextureStore& textures);

}  // namespace vv::ui::hud
