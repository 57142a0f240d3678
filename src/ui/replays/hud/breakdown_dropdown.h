#pragma once
// The damage breakdown dropdown under a player's card: header with close, pin and direction
// buttons, the window selector, the statistics strip, the progression chart and the breakdown
// list, all from one damage_window_totals call per frame.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/builds/catalog/catalog_records.h"
#include "src/records/assets.h"
#include "src/replays/analytics/player_state_at.h"
#include "src/replays/analytics/slot_queries.h"
#include "src/ui/components/widgets.h"
#include "src/ui/replays/hud/hud_paint.h"
#include "src/ui/replays/model/view_state.h"

namespace vv::ui::hud {

struct DropdownGeometry {
  float width = 0, height_limit = 0;  // W, H
  bool compact = false;
  float margin = 0;
  float x = 0, y = 0;
  std::optional<ScreenRect> bridge;  // the strip from the card down to the panel, when y > yb
  bool operator==(const DropdownGeometry&) const = default;
};
DropdownGeometry dropdown_geometry(const ScreenRect& avail, float bar_bottom, float card_left, float card_right);

// "{n}" for the n-th Amber row, "Shift+{n}" for the n-th row of another team, "" without a row.
std::string hotkey_label(const std::vector<SlotRow>& rows, uint8_t slot);
// The subtitle "{hero} · Lv {level} · [{hotkey}]" or "{hero} · Lv {level}".
std::string dropdown_subtitle(std::string_view hero_name, uint8_t level, std::string_view hotkey, bool narrow);

// The four windows offered: Current Life, Full Match, 60s, 5m.
struct WindowOption {
  const char* label;
  DamageWindowChoice value;
};
const std::vector<WindowOption>& window_options();
bool window_selected(const DamageWindowChoice& current, const DamageWindowChoice& option);
// The row of window buttons bound to `window`; true when a click changed it.
bool window_selector(DamageWindowChoice& window);

struct StatChip {
  std::string label, value;
  Rgba color{};
  bool operator==(const StatChip&) const = default;
};
std::vector<StatChip> stat_chips(const DamageWindow& totals);
void stat_chip(const StatChip& chip);
void player_stat_strip(const DamageWindow& totals);

// The key under which the dropdown keeps its area in the viewport window's state storage.
unsigned dropdown_area_key();
// The area stored by the last dropdown, read in the viewport window.
std::optional<ScreenRect> stored_dropdown_area();

// Where the dropdown's window goes and how big it and its scroll area may grow.
struct DropdownFrame {
  DropdownGeometry geometry;
  ImVec2 at, min_size, max_size;
  float scroll_width = 0, scroll_height = 0;  // the scroll area's width and greatest height
};
DropdownFrame dropdown_frame(const ScreenRect& avail, float bar_bottom, float card_left, float card_right);

// The header's texts and buttons: the portrait (the hero's initials without its picture), the
// player's name cut to 9 or 14 characters and the subtitle, then close, pin and the direction.
struct DropdownButton {
  std::string label;  // with its ImGui id after "##"
  ButtonStyle style;
  const char* hover = "";
};
struct DropdownHeader {
  uint8_t team = 2;
  float portrait_side = 0;
  std::string initials;
  float initials_size = 0;
  std::optional<float> spacing_x;  // narrow: the items' spacing, else the style's
  std::string name, subtitle;
  float name_size = 0, subtitle_size = 0;
  float button_side = 0;
  DropdownButton close, pin, direction;
};
// `narrow`: the window's content is 300 pt wide or less.
DropdownHeader dropdown_header(const std::vector<SlotRow>& rows, uint8_t slot, uint8_t level, const std::string& hero,
                               bool pinned, bool outgoing, bool narrow);
// The left edges of close, pin and direction, placed right to left from `right` 4 pt apart.
std::array<float, 3> header_button_lefts(const DropdownHeader& header, float right);

// The parts of the body under the header, each drawn after its space.
enum class DropdownPart : uint8_t { WindowSelector, StatStrip, Chart, List };
struct DropdownStep {
  DropdownPart part;
  float space_before = 0;
  bool operator==(const DropdownStep&) const = default;
};

// Where the dropdown goes and what it shows, worked out before anything is drawn: its frame, the
// bridge's button cut to the viewport's clip rect (none when nothing of it is left), the player's
// hero and totals, and the body's parts above the scroll area and in it. A compact dropdown
// scrolls its window selector and statistics strip with the rest. The header is laid out inside
// the window, from the width the window measures.
struct DropdownLayout {
  DropdownFrame frame;
  std::optional<ScreenRect> bridge_button;
  uint32_t hero_id = 0;
  std::string hero;
  DamageWindow totals;
  std::vector<DropdownStep> above_scroll, in_scroll;
  float scroll_space = 0;  // between the parts above and the scroll area
};
DropdownLayout dropdown_layout(const ScreenRect& avail, float bar_bottom, float card_left, float card_right,
                               const ScreenRect& clip, uint8_t slot, const ReplayViewState& view,
                               const ReplayTimeline& timeline, const std::vector<SlotRow>& rows,
                               const std::map<uint32_t, HeroAsset>& hero_names, const BuildsCatalog* catalog);
// The bridge's button, then the window with the header and the body's parts as `layout` places
// them; keeps the window's area for stored_dropdown_area.
void draw_damage_breakdown_dropdown(const DropdownLayout& layout, uint8_t slot, ReplayViewState& view,
                                    const ReplayTimeline& timeline, const std::vector<SlotRow>& rows,
                                    const std::map<uint32_t, HeroAsset>& hero_names,
                                    const std::map<uint32_t, ItemAsset>& items, const BuildsCatalog* catalog,
                                    const TextureStore& textures);

// The dropdown under the card from `card_left` to `card_right`: its layout, then its drawing.
void damage_breakdown_dropdown(const ScreenRect& avail, float bar_bottom, float card_left, float card_right, uint8_t slot,
                               ReplayViewState& view, const ReplayTimeline& timeline, const std::vector<SlotRow>& rows,
                               const std::map<uint32_t, HeroAsset>& hero_names, const std::map<uint32_t, ItemAsset>& items,
                               const BuildsCatalog* catalog, const TextureStore& textures);

}  // namespace vv::ui::hud
