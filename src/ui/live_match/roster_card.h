#pragma once
// One player of the live roster as a card: identity, experience, rank, live figures, chips and
// items. A compact card while the game reports no live statistics, else a 108 pt telemetry card.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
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
};

// The status text of a name click in this call, else none.
std::optional<StatusLine> draw_roster_player_card(const RosterEntry& player, const CardInputs& in,
                                                  const std::optional<PlayerChip>& party_chip);

}  // namespace vv::ui
