#pragma once
// One side's table of an opened match: the header line and one row per player (hero, name with
// the Steam link, visibility, stats line, rank, form, souls per item slot, the numeric columns
// with the match's top values picked out, twelve item slots).
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/api/api_records.h"
#include "src/log_watcher/log_watcher_state.h"
#include "src/records/assets.h"
#include "src/ui/components/colors.h"
#include "src/ui/components/status_line.h"
#include "src/ui/components/widgets.h"
#include "src/ui/live_match/roster_card.h"
#include "src/ui/live_match/team_summary.h"

namespace vv::ui {

// A team's result byte: 0 defeat, 1 victory, 2 none yet.
uint8_t team_outcome(std::optional<bool> won);
// "DEFEAT" (muted), "VICTORIOUS" (gold) or none.
std::optional<std::pair<const char*, Rgba>> outcome_caption(uint8_t outcome);

struct CellSpan {
  float x0 = 0, x1 = 0;
  float centre() const { return (x0 + x1) * 0.5f; }
  float width() const { return x1 - x0; }
  bool operator==(const CellSpan&) const = default;
};

// The cells of a header or row spanning x0..x1, placed from the right; sizes by u = max(W, 860):
// below 1050, below 1280, else the wide class (the only one that is not compact).
struct ScoreboardColumns {
  float margin = 0, gap = 0;
  float item_side = 0, item_gap = 0;
  bool compact = true;
  CellSpan name, rank, form, slots, souls, kills, deaths, assists, player_damage, objective_damage, healing, items;
  bool operator==(const ScoreboardColumns&) const = default;
};
ScoreboardColumns scoreboard_columns(float x0, float x1, float width);

// Souls spent per item slot over the first twelve items found in the catalogue.
struct SlotSouls {
  uint32_t count = 0, sum = 0;
  bool operator==(const SlotSouls&) const = default;
};
struct SoulsPerSlot {
  std::array<SlotSouls, 3> slots;  // weapon, vitality, spirit
  bool operator==(const SoulsPerSlot&) const = default;
};
// An item's souls: its cost, else 1600, 3200, 6400 for tiers 2, 3, 4, else 800.
uint32_t item_souls(const ItemAsset& item);
SoulsPerSlot souls_per_slot(const std::vector<uint32_t>& item_ids, const std::map<uint32_t, ItemAsset>& items);
// "Weapon: {} items ({})" and the vitality and spirit lines.
std::string souls_per_slot_hover(const SoulsPerSlot& souls);
// Bar height of slot i over the 22 pt track; 0 when the slot holds nothing.
float slot_bar_height(const SoulsPerSlot& souls, size_t slot);

// Not 0 and the match's top value.
bool is_match_top(uint32_t value, uint32_t maximum);

struct RowBackground {
  Rgba fill, stroke;
  float stroke_width = 1;
  bool operator==(const RowBackground&) const = default;
};
// The user's own row keeps its gold fill when hovered; others by pointer, outcome and parity.
RowBackground row_background(bool is_me, bool hovered, uint8_t outcome, size_t index);

// SOULS, K, D, A, PLYR DMG, OBJ DMG, HEALING of one row.
struct ScoreCell {
  std::string text;
  Rgba colour;
  bool highlighted = false;
  Rgba highlight_colour;
  std::string hover;
  bool operator==(const ScoreCell&) const = default;
};
std::array<ScoreCell, 7> score_cells(const RosterEntry& row, const TeamSummary& summary);

// The hero icon's side: H − 6 in 24..32.
float scoreboard_icon_side(float row_height);

// What every row of both tables reads.
struct ScoreboardInputs {
  const TeamSummary& summary;
  const std::map<RosterProfileKey, RosterPlayerProfile>& profiles;
  const std::map<uint32_t, HeroAsset>& heroes;
  const std::map<uint32_t, ItemAsset>& items;
  const TextureStore& textures;
  const OpenSteamProfile* open_profile = nullptr;  // none: the Steam client
  // The heroes and items the lists are being asked again for (may be unset).
  const std::set<uint32_t>* heroes_updating = nullptr;
  const std::set<uint32_t>* items_updating = nullptr;
  // The player's own row: its profile with what the window knows of their own (own_row_profile)
  // and their name, standing in for a name the board lacks (may be unset).
  const RosterPlayerProfile* own_profile = nullptr;
  std::string_view own_name;
};

// Where one row's parts go and what they show, measured (in the current ImGui font) and placed
// before anything is drawn, in screen coordinates.
struct ScoreboardRowLayout {
  ImVec2 r0, r1;  // the row
  float cy = 0;   // its middle
  float width = 0, row_height = 0;
  ScoreboardColumns columns;
  const RosterPlayerProfile* profile = nullptr;
  std::array<float, 3> separators{};  // before RANK, after the slot bars, before ITEMS
  // The hero icon.
  std::string hero;  // the stats line's lead
  std::optional<std::string> hero_key;
  bool hero_updating = false;  // a box saying the hero list is being updated, in place of the icon
  std::string initials;
  ImVec2 icon_at;
  float icon_side = 0;
  // The name, cut to its room; a link to the Steam profile when the row has a SteamID64.
  std::string name;
  ImVec2 name_min, name_max;  // its hover and link box
  ImVec2 name_at;             // the text
  float name_clip_right = 0;
  bool name_link = false;
  Rgba name_colour;
  struct Badge {
    const char* text;
    const char* caption;
    Rgba colour;
    ImVec2 min, max;
  };
  std::optional<Badge> badge;
  ImVec2 stats_at;
  float stats_width = 0, stats_text_size = 0;
  ImVec2 rank_min, rank_max;
  ImVec2 games_min, games_max;
  ImVec2 form_at;
  float form_bar_width = 0;
  SoulsPerSlot souls;
  std::array<ScoreCell, 7> cells;  // SOULS, K, D, A, PLYR DMG, OBJ DMG, HEALING
  std::array<CellSpan, 7> cell_spans;
  std::array<ImVec2, 12> item_at{};
  std::array<std::optional<ItemSlotFace>, 12> items;
};
// The row at `at`, `width` wide and `row_height` high.
ScoreboardRowLayout scoreboard_row_layout(ImVec2 at, float width, float row_height, const RosterEntry& row,
                                          const ScoreboardInputs& in);
// What the pointer did to a drawn row.
struct ScoreboardRowClicks {
  bool name = false;  // the name's Steam link
};
ScoreboardRowClicks draw_scoreboard_row(const ScoreboardRowLayout& layout, size_t index, uint8_t outcome,
                                        const RosterEntry& row, const ScoreboardInputs& in);

// The header and the rows at the cursor, `width` wide; a row's name click replaces `status`.
void draw_scoreboard_columns(std::string_view title, Rgba title_colour, std::optional<bool> result,
                             std::span<const RosterEntry> rows, float width, float row_height,
                             const ScoreboardInputs& in, std::optional<StatusLine>& status);
// One row at the cursor; the status text of a name click in this frame.
std::optional<StatusLine> draw_match_scoreboard(size_t index, float width, float row_height, uint8_t outcome,
                                                const RosterEntry& row, const ScoreboardInputs& in);

}  // namespace vv::ui
