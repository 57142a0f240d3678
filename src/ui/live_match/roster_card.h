#pragma once
// One player of the live roster as a card: identity, experience, rank, live figures, chips and
// items. A compact card while the game reports no live statistics, else a 108 pt telemetry card.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "src/api/api_records.h"
#include "src/log_watcher/log_watcher_state.h"
#include "src/records/assets.h"
#include "src/core/result.h"
#include "src/ui/components/colors.h"
#include "src/ui/components/status_line.h"
#include "src/ui/components/widgets.h"
#include "src/ui/live_match/player_chips.h"
#include "src/ui/live_match/team_summary.h"

namespace vv::ui {

// "999", "1.2k", "10k", "13k": f32 divisions, halves away from zero.
std::string format_compact_count(uint32_t n);

struct CardSizeClass {
  float icon_side, rank_width, form_width, games_width, gap;
  float bar_width, bar_gap, bar_height;
  float stats_text;
  float slot_side, slot_gap;
  float caption_size, value_size;
};
// By the available width: wide from 580, middle from 515, else narrow.
CardSizeClass card_size_class(float width);

bool is_telemetry_card(const RosterEntry& player, const TeamSummary& summary);

// The compact card's item slot side for its lower band.
float compact_item_side(float band_height, float form_width, float card_width);
// How many chips of these widths fit a span (4 pt gaps); none below 48 pt, else at least one.
size_t chips_that_fit(const std::vector<float>& widths, float span);

struct StatBox {
  std::string caption, value, hover;
  Rgba colour;
  bool highlighted = false;
  bool heal = false;
  bool operator==(const StatBox&) const = default;
};
std::vector<StatBox> stat_boxes(const RosterEntry& player, const TeamSummary& summary);
// Five widths: the first 0.24 × span in 72..118, the others 0.25 × the rest, at least 46, none
// past the span's end.
std::vector<float> stat_box_widths(float span);

// What an item slot shows: the item at `index` of `ids` with the catalogue's name, slot, tier
// and cost ("Unknown Item", "other", 1 and 0 for what it does not know); none past the ids.
struct ItemSlotFace {
  uint32_t id = 0;
  std::string name = "Unknown Item";
  std::string slot = "other";
  uint32_t tier = 1, cost = 0;
  // A purchase the item list lacks while it is asked again: its box says so (updating_tile).
  bool updating = false;
  bool operator==(const ItemSlotFace&) const = default;
};
std::optional<ItemSlotFace> item_slot_face(const std::vector<uint32_t>& ids, size_t index,
                                           const std::map<uint32_t, ItemAsset>& items);
// A player's slot: their items (item_slot_face), then a box for each of their purchases the item
// list lacked that `updating` (may be unset) names.
std::optional<ItemSlotFace> player_item_face(const RosterEntry& player, size_t index,
                                             const std::map<uint32_t, ItemAsset>& items,
                                             const std::set<uint32_t>* updating);
// The hero list lacks the player's hero while it is asked again for it.
bool player_hero_updating(const RosterEntry& player, const std::map<uint32_t, HeroAsset>& heroes,
                          const std::set<uint32_t>* updating);

// `hero_name`, else the catalog's name of the key's hero, else "Unknown".
std::string card_hero_label(const RosterEntry& player, const std::map<uint32_t, HeroAsset>& heroes);

// The first two characters of a hero name, ASCII letters upper-cased (an icon's fallback).
std::string hero_initials(std::string_view name);

// The Steam visibility tag beside a name: text, hover text, colour and the room a card keeps
// for it; none without a profile or while the visibility is unknown.
struct PrivacyBadge {
  const char* text;
  const char* caption;
  Rgba colour;
  float reserve;
};
std::optional<PrivacyBadge> privacy_badge(const RosterPlayerProfile* profile);

// What opens a Steam profile; tests replace it.
using OpenSteamProfile = std::function<Status(uint64_t steam_id_64)>;
Status default_open_steam_profile(uint64_t steam_id_64);
// Opens a clicked player's profile through `open` (none: the Steam client) and says how it went.
StatusLine open_player_profile(const OpenSteamProfile* open, uint64_t steam_id_64, std::string_view name);

// A highlight pill behind a value centred at `centre`.
void draw_value_pill(ImDrawList* painter, ImVec2 centre, ImVec2 value_size, bool heal);

struct CardInputs {
  const TeamSummary& summary;
  bool mirrored = false;
  float row_height = 70;
  float width = 0;  // the card's width (the column's)
  const std::map<RosterProfileKey, RosterPlayerProfile>& profiles;
  const std::map<uint32_t, HeroAsset>& heroes;
  const std::map<uint32_t, ItemAsset>& items;
  const TextureStore& textures;
  Rgba accent;
  const OpenSteamProfile* open_profile = nullptr;  // none: the Steam client
  // The heroes and items the lists are being asked again for (may be unset).
  const std::set<uint32_t>* heroes_updating = nullptr;
  const std::set<uint32_t>* items_updating = nullptr;
};

// Where a card's parts go and what they show, measured (in the current ImGui font) and placed
// before anything is drawn, in screen coordinates. Columns run from the card's outer edge
// inwards (rank, form, games), the hero icon sits at the other edge, the identity between them;
// below, a compact card has its figures, chips and item strip, a telemetry card its item grid
// and five stat boxes.
struct CardText {
  std::string text;
  ImVec2 at;
  float size = 12;
  Rgba colour;
};
struct CardItemSlot {
  ImVec2 at;
  std::optional<ItemSlotFace> face;  // none: an empty slot
};
struct CardStatBox {
  StatBox box;
  float width = 0;
  ImVec2 min, max;
  CardText caption, value;
  ImVec2 value_extent;
  ImVec2 pill_centre;
};
struct RosterCardLayout {
  const RosterPlayerProfile* profile = nullptr;
  bool telemetry = false, mirrored = false;
  float width = 0, height = 0;
  ImVec2 r0, r1;
  Rgba strip_colour;
  ImVec2 strip_min, strip_max;
  // The hero icon.
  ImVec2 icon_at;
  float icon_side = 0;
  std::optional<std::string> hero_key;
  bool hero_updating = false;  // a box saying the hero list is being updated, in place of the icon
  std::string initials;
  Rgba icon_border;
  // The name, cut to its room, and the visibility badge beside it.
  std::string name;
  ImVec2 name_at;  // its box, 18 high; the text 1 pt lower
  float name_width = 0;
  Rgba name_colour;
  std::optional<PrivacyBadge> badge;
  ImVec2 badge_min, badge_max;
  // The statistics line under the name.
  std::string hero_label;
  ImVec2 stats_at, stats_hover_max;
  float stats_width = 0, stats_text_size = 0;
  // The games column: "—" while no count came (a failed history's reason as the hover), or the
  // count.
  std::vector<CardText> games;
  std::optional<std::string> games_error;
  ImVec2 games_min, games_max;
  // The recent form strip.
  ImVec2 form_at;
  float bar_width = 0, bar_height = 0, bar_gap = 0;
  // The rank column, or "Rank..." without a profile.
  ImVec2 rank_min, rank_max;
  float rank_width = 0, rank_icon_side = 0;
  std::optional<CardText> rank_loading;
  // The twelve item slots (none on a compact card of an ended match).
  std::vector<CardItemSlot> slots;
  float slot_side = 0;
  // A compact card's K/D/A, souls and DEAD or objective damage, and the chips that fit after them.
  std::vector<CardText> figures;
  std::vector<PlayerChip> chips;
  std::vector<ImVec2> chip_at;
  // A telemetry card's panel and stat boxes.
  ImVec2 panel_min, panel_max;
  std::vector<CardStatBox> boxes;
};
RosterCardLayout roster_card_layout(ImVec2 at, const RosterEntry& player, const CardInputs& in,
                                    const std::optional<PlayerChip>& party_chip);
// What the pointer did to a drawn card.
struct RosterCardClicks {
  bool name = false;  // the name, a link to the Steam profile when the player has a SteamID64
};
RosterCardClicks draw_roster_card(const RosterCardLayout& layout, const RosterEntry& player, const CardInputs& in);

// The card at the cursor: its layout, then its drawing. The status text of a name click in
// this call, else none.
std::optional<StatusLine> draw_roster_player_card(const RosterEntry& player, const CardInputs& in,
                                                  const std::optional<PlayerChip>& party_chip);

}  // namespace vv::ui
