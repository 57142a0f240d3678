#pragma once
// The head-up display over the replay viewport: the top bar with portrait cards, clock, scores
// and souls lead; the damage dropdown; the selected player's card with health, level, souls and
// items; the ability bar; and, while Tab is held or it is pinned, the damage board.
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
#include "src/ui/replays/painter/painter.h"
#include "src/ui/replays/model/view_state.h"

namespace vv::ui {

namespace hud {

struct TopBarLayout {
  float W = 0;
  bool narrow = false;
  float gap = 0, pad = 0, cw = 0, card_w = 0, ph = 0, lh = 0, clock_h = 0;
  float strip_a = 0, strip_s = 0, total = 0, bar_h = 0;
  float x0 = 0, y0 = 0, yb = 0, cx0 = 0;
  ScreenRect plate{}, amber_box{}, sapphire_box{}, lead{};
  std::vector<HudText> texts;  // clock, box texts, souls lead
  std::vector<ScreenRect> amber_cards, sapphire_cards;
};
// souls are the two sides' totals; kills their scores.
TopBarLayout top_bar_layout(const ScreenRect& r, size_t amber_rows, size_t sapphire_rows, float match_time_s,
                            uint32_t amber_kills, uint32_t sapphire_kills, uint32_t amber_souls, uint32_t sapphire_souls);
// "EVEN" within 99 souls, else "+{}" / "+{} ▲" with the compact difference in the leader's colour.
HudText souls_lead_text(uint32_t amber_souls, uint32_t sapphire_souls, float cw);

// The minimap's left edge when it is shown, and the HUD's right limit.
float hud_right_limit(const ScreenRect& r, bool show_minimap, bool minimap_expanded);

struct ItemInfo {
  std::string name;
  std::string kind;  // weapon, spirit, vitality or other
  uint32_t tier = 0, cost = 0;
  Rgba color{};
  bool operator==(const ItemInfo&) const = default;
};
ItemInfo item_info(int32_t item_id, const std::map<uint32_t, ItemAsset>& items, const BuildsCatalog* catalog);
// "{name}\nTier {tier} {kind}{ · cost souls}\nPurchased @ {clock}{ [Quickbuy]}"
std::string item_hover_text(const ItemInfo& info, const HeldItem& item);

struct PlayerCardLayout {
  float free_w = 0;
  ScreenRect card{};
  bool small = false, compact = false;
  float inset = 0, item_gap = 0, cell = 0;
  ScreenRect bar{};  // the health bar track
  std::optional<ScreenRect> fill;
  Rgba fill_color{};
  std::vector<HudText> texts;  // bar texts, level, souls
  Point2 level_centre{};
  float level_r = 0;
  Point2 souls_centre{};
  float souls_half = 0;
  std::array<ScreenRect, 12> cells{};
};
PlayerCardLayout player_card_layout(const ScreenRect& r, float lim, bool show_minimap, const SlotDetail& d,
                                    const std::string& hero_name);

// The card's plate, health bar, texts and item cells; item hover texts when interactive.
void paint_player_card(Painter& p, const PlayerCardLayout& l, const SlotDetail& d, const std::map<uint32_t, ItemAsset>& items,
                       const BuildsCatalog* catalog, const TextureStore& textures, bool interactive);

struct CardRegion {
  uint8_t slot = 0;
  ScreenRect rect{};
};
// The dropdown's keep-open rules for this frame (pointer: the hover position when known).
void apply_dropdown_rules(ReplayViewState& view, const std::vector<SlotRow>& rows, const std::vector<CardRegion>& cards,
                          bool escape_pressed, std::optional<Point2> pointer, std::optional<ScreenRect> stored, float yb);

// The board's gate: no note being written, shown (Tab held, visible or pinned) and room enough.
bool board_shown(const ReplayViewState& view, bool tab_held, const ScreenRect& r);

}  // namespace hud

// Draws the HUD; the rectangles of its panels (the scoreboard bar, the player card, the ability bar).
std::vector<ScreenRect> replay_hud(Painter& painter, const ScreenRect& rect, ReplayViewState& view,
                                   const ReplayTimeline& timeline, const std::map<uint32_t, HeroAsset>& heroes,
                                   const std::map<uint32_t, ItemAsset>& items, const BuildsCatalog* catalog,
                                   const TextureStore& textures);

}  // namespace vv::ui
