// Sections:
//   Helpers
//   Card figures and labels
//   Value pill
//   Layout
//   Drawing
//   The card

#include "src/records/asset_records.h"
#include "src/core/text.h"
#include "src/records/player_name.h"
#include "src/ui/live_match/player_chips.h"
#include "src/ui/live_match/roster_card.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "src/steam/steam.h"
#include "src/ui/components/player_errors.h"
#include "src/ui/components/updating_words.h"
#include "src/ui/components/widget_math.h"
#include "src/ui/live_match/form_strip.h"
#include "src/ui/live_match/player_detail.h"
#include "src/ui/live_match/rank_column.h"
#include "src/ui/live_match/stats_line.h"

namespace vv::ui {

// ---- Helpers ----

namespace {

constexpr Rgba kOrange{255, 142, 110};

// Bounds that may cross on a very narrow card: the low bound wins.
float held(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }

// Halves go up, so 12.5 gives 13. The value must not be negative, since it is cast to an unsigned
// type.
uint32_t round_half_away(float v) { return static_cast<uint32_t>(std::floor(v + 0.5f)); }

void text_at(ImDrawList* dl, ImVec2 at, float size, Rgba c, std::string_view t) {
  // Passes begin and end, so the view need not be null-terminated.
  dl->AddText(ImGui::GetFont(), size, at, col(c), t.data(), t.data() + t.size());
}
void text_at(ImDrawList* dl, const CardText& t) { text_at(dl, t.at, t.size, t.colour, t.text); }

// A hover test for things painted on the draw list, which are no ImGui items. The window test
// makes it false where another window covers the spot, while a child of the current window still
// counts.
bool hovering(ImVec2 a, ImVec2 b) {
  return ImGui::IsMouseHoveringRect(a, b) && ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);
}

void item_slot(const CardItemSlot& slot, size_t index, float side, bool telemetry, const TextureStore& textures) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 at = slot.at;
  const ImVec2 end(at.x + side, at.y + side);
  // An empty slot is only painted; it adds no item and leaves the cursor alone.
  if (!slot.face) {
    if (telemetry) {
      dl->AddRectFilled(at, end, col({35, 7, 11, 160}), 3);
    } else {
      dl->AddRectFilled(at, end, col({255, 255, 255, 8}), 2);
      dl->AddRect(at, end, col({255, 255, 255, 18}), 2, 0, 0.75f);
    }
    return;
  }
  const ItemSlotFace& f = *slot.face;
  ImGui::SetCursorScreenPos(at);
  // The slot's index is the ID, so two slots that hold the same item stay apart.
  ImGui::PushID(static_cast<int>(index));
  if (f.updating) updating_tile(side, side, items_updating_text(1));
  else item_icon_tile(textures, item_texture_key(f.id), f.name, f.slot, f.tier, f.cost, side);
  ImGui::PopID();
}

CardText centred_text(float cx, float y, float size, Rgba c, std::string t) {
  // Measured before t is moved into the result. cx is the middle of the text and y its top.
  const float w = text_extent(t, size).x;
  return {std::move(t), ImVec2(cx - w * 0.5f, y), size, c};
}

}  // namespace

// ---- Card figures and labels ----

std::string hero_initials(std::string_view s) {
  // Steps by whole UTF-8 characters, read from the lead byte, so a multi-byte character is never
  // split; only one-byte characters are upper-cased. An empty name gives empty initials.
  std::string out;
  size_t i = 0;
  for (int chars = 0; i < s.size() && chars < 2; ++chars) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (len == 1) out += static_cast<char>(std::toupper(c)); else out += s.substr(i, len);
    i += len;
  }
  return out;
}

std::optional<PrivacyBadge> privacy_badge(const RosterPlayerProfile* p) {
  // No profile and an unknown visibility both give no badge, and the layout then reserves no room
  // beside the name. The last number of each badge is that reserve.
  if (!p) return std::nullopt;
  switch (p->steam_visibility) {
    case SteamVisibility::Public: return PrivacyBadge{"PUBLIC", "Steam profile is public", kGreen, 44};
    case SteamVisibility::FriendsOnly: return PrivacyBadge{"FRND", "Steam profile is friends-only", kGold, 34};
    case SteamVisibility::Private: return PrivacyBadge{"PRIV", "Steam profile is private", kRedText, 34};
    default: return std::nullopt;
  }
}

std::string format_compact_count(uint32_t n) {
  if (n < 1000) return std::to_string(n);
  if (n < 10000) {
    // Works in tenths of a thousand: 1234 gives 12 and "1.2k". From 9950 the rounding reaches 100,
    // and the second form prints "10k" rather than "10.0k".
    const uint32_t b = round_half_away(static_cast<float>(n) / 100.0f);
    return b < 100 ? fmt::format("{}.{}k", b / 10, b % 10) : fmt::format("{}k", b / 10);
  }
  return fmt::format("{}k", round_half_away(static_cast<float>(n) / 1000.0f));
}

CardSizeClass card_size_class(float w) {
  // The widest class is tested first, since a card 600 wide passes both tests. The values are
  // positional, so each row must keep the field order of CardSizeClass.
  if (w >= 580) return {36, 158, 83, 50, 6, 6.5f, 2, 16, 10, 20, 3, 8.5f, 14};
  if (w >= 515) return {34, 134, 68.5f, 44, 5, 5.5f, 1.5f, 16, 9.5f, 17, 2.5f, 8, 12.5f};
  return {30, 118, 54, 38, 4, 4.5f, 1, 14, 9.5f, 17, 2.5f, 8, 12.5f};
}

bool is_telemetry_card(const RosterEntry& p, const TeamSummary& s) {
  // Presence counts, not size: a healing value of 0 still makes a telemetry card, a missing one
  // does not.
  return s.preview || p.hero_damage.has_value() || p.healing.has_value();
}

float compact_item_side(float band_height, float form_width, float card_width) {
  // Two rows with one gap of 1.5 must fit the height and six columns with five gaps the width. A
  // band of 24 and a form width of 54 give 11 and 7; the smaller is then raised to the minimum of
  // 8.5, so the tiles may be wider than the form column.
  const float side = std::min(std::floor((band_height - 1.5f) / 2.0f), std::floor((form_width - 7.5f) / 6.0f));
  return held(side, 8.5f, card_width < 515 ? 10.0f : 11.5f);
}

size_t chips_that_fit(const std::vector<float>& widths, float span) {
  // From a span of 48 on, the first chip counts even if it is wider than the span; the caller then
  // keeps it inside the card. Further chips need their width plus a gap of 4, and counting stops
  // at the first that does not fit: widths 60, 50 and 40 in a span of 120 give 2, as 114 fits and
  // 158 does not.
  if (widths.empty() || span < 48.0f) return 0;
  size_t n = 1;
  float run = widths[0];
  while (n < widths.size() && run + 4.0f + widths[n] <= span) run += 4.0f + widths[n++];
  return n;
}

std::vector<StatBox> stat_boxes(const RosterEntry& p, const TeamSummary& s) {
  const uint32_t dmg = p.hero_damage.value_or(0), heal = p.healing.value_or(0);
  // Marks the best value of the team, in preview only. The test for more than 0 keeps a column of
  // zeros unmarked, and players who tie for the maximum are all marked.
  auto top = [&](uint32_t v, uint32_t max) { return s.preview && v > 0 && v == max; };
  // The order matters: roster_card_layout pairs these boxes by index with stat_box_widths, whose
  // first width is meant for K/D/A. Both must keep the same count.
  return {
      {"K / D / A", kda_text(s, p.kills, p.deaths, p.assists, " / "),
       "Match K/D/A: " + kda_text(s, p.kills, p.deaths, p.assists, " / "), kWhite, false, false},
      {"SOULS", p.souls_value == 0 ? p.souls_text : format_compact_count(p.souls_value),
       fmt::format("Total Souls: {}", format_thousands(p.souls_value)), kGold, top(p.souls_value, s.max_souls), false},
      {"DMG", format_compact_count(dmg), fmt::format("Hero Damage: {}", format_thousands(dmg)), dmg > 0 ? kOrange : kMutedText,
       top(dmg, s.max_hero_damage), false},
      {"OBJ", format_compact_count(p.objective_damage),
       fmt::format("Objective Damage: {}", format_thousands(p.objective_damage)), p.objective_damage > 0 ? kGold : kMutedText,
       top(p.objective_damage, s.max_objective_damage), false},
      {"HEAL", format_compact_count(heal), fmt::format("Healing Done: {}", format_thousands(heal)), heal > 0 ? kGreen : kMutedText,
       top(heal, s.max_healing), true},
  };
}

std::vector<float> stat_box_widths(float span) {
  std::vector<float> w;
  // The first box takes 24% of the span, held between 72 and 118, and the other four share the
  // rest. A span of 400 gives 96 and four times 76.
  const float first = held(0.24f * span, 72, 118);
  const float other = std::max(0.25f * (span - first), 46.0f);
  float x = 0;
  for (int i = 0; i < 5; ++i) {
    const float want = i == 0 ? first : other;
    // The minimum widths can add up to more than the span, so later boxes get only what is left: a
    // span of 200 gives 72, 46, 46, 36 and 0. The widths never pass the span.
    const float fit = std::max(0.0f, std::min(want, span - x));
    w.push_back(fit);
    x += fit;
  }
  return w;
}

std::optional<ItemSlotFace> item_slot_face(const std::vector<uint32_t>& ids, size_t index,
                                           const std::map<uint32_t, ItemAsset>& items) {
  // Only an index past the list means an empty slot. An id missing from items still gives a face,
  // with the id alone filled in here.
  if (index >= ids.size()) return std::nullopt;
  ItemSlotFace f;
  f.id = ids[index];
  if (auto it = items.find(f.id); it != items.end()) {
    f.name = it->second.name;
    f.slot = it->second.item_slot_type.value_or("other");
    f.tier = it->second.item_tier.value_or(1);
    f.cost = it->second.cost.value_or(0);
  }
  return f;
}

std::optional<ItemSlotFace> player_item_face(const RosterEntry& player, size_t index,
                                             const std::map<uint32_t, ItemAsset>& items,
                                             const std::set<uint32_t>* updating) {
  if (index < player.item_ids.size()) return item_slot_face(player.item_ids, index, items);
  if (!updating) return std::nullopt;
  // Items being updated follow the listed ones. k is the slot the next of them would take, and it
  // advances only for ids that pass both tests before it, so skipped ids leave no hole. With 4
  // listed items and two such ids, index 4 gives the first and index 5 the second.
  size_t k = player.item_ids.size();
  for (uint32_t id : player.unlisted_item_ids)
    if (updating->contains(id) && !items.contains(id) && k++ == index)
      return ItemSlotFace{.id = id, .updating = true};
  return std::nullopt;
}

bool player_hero_updating(const RosterEntry& player, const std::map<uint32_t, HeroAsset>& heroes,
                          const std::set<uint32_t>* updating) {
  // Once the hero is in the table it no longer counts as updating, even if the set still names it.
  return updating && player.hero_id && updating->contains(*player.hero_id) && !heroes.contains(*player.hero_id);
}

std::string card_hero_label(const RosterEntry& p, const std::map<uint32_t, HeroAsset>& heroes) {
  // The roster's own name wins over the hero table, which is asked only when that name is empty.
  if (!p.hero_name.empty()) return p.hero_name;
  if (p.hero_id)
    if (auto it = heroes.find(*p.hero_id); it != heroes.end()) return it->second.name;
  return "Unknown";
}

Status default_open_steam_profile(uint64_t steam_id_64) { return open_steam_uri(steam_id_64); }

StatusLine open_player_profile(const OpenSteamProfile* open, uint64_t steam_id_64, std::string_view name) {
  // A null open means the default opener. Success and failure both end as a status line, so the
  // caller has one result to show.
  const Status opened = open ? (*open)(steam_id_64) : default_open_steam_profile(steam_id_64);
  return opened ? StatusLine{1, fmt::format("Opened {}'s profile in Steam client.", name)} : player_status(opened.error());
}

// ---- Value pill ----

void draw_value_pill(ImDrawList* dl, ImVec2 c, ImVec2 v, bool heal) {
  // Grows the text's size v by 6 on each side and 2.5 above and below, around the centre c: a text
  // of 30 by 12 gets a pill of 42 by 17.
  const ImVec2 a(c.x - (v.x + 12) * 0.5f, c.y - (v.y + 5) * 0.5f), b(c.x + (v.x + 12) * 0.5f, c.y + (v.y + 5) * 0.5f);
  dl->AddRectFilled(a, b, col(heal ? premul(16, 62, 38, 220) : premul(74, 52, 14, 225)), 4);
  dl->AddRect(a, b, col(heal ? Rgba{44, 178, 104} : Rgba{225, 180, 52}), 4, 0, 1);
}

// ---- Layout ----

RosterCardLayout roster_card_layout(ImVec2 at, const RosterEntry& player, const CardInputs& in,
                                    const std::optional<PlayerChip>& party_chip) {
  // Everything is placed here, in screen coordinates, before draw_roster_card paints any of it.
  // The result keeps a pointer into in.profiles, so that map must stay unchanged until the card is
  // drawn.
  RosterCardLayout l;
  const RosterPlayerProfile* profile = nullptr;
  // The key includes the hero, so a profile stored for the same account on another hero is not
  // found. A null profile leads to the dash and loading texts below.
  if (player.account_id)
    if (auto it = in.profiles.find(RosterProfileKey{*player.account_id, player.hero_id}); it != in.profiles.end())
      profile = &it->second;
  l.profile = profile;
  const bool telemetry = is_telemetry_card(player, in.summary);
  const bool m = in.mirrored;
  l.telemetry = telemetry;
  l.mirrored = m;
  const float W = std::max(in.width, 1.0f);
  // A telemetry card has a fixed height, because its panel is placed at fixed offsets; row_height
  // matters only to the compact card.
  const float H = telemetry ? 108.0f : std::max(in.row_height, 1.0f);
  l.width = W;
  l.height = H;
  const CardSizeClass k = card_size_class(W);
  const ImVec2 r0 = at;
  const ImVec2 r1(r0.x + W, r0.y + H);
  l.r0 = r0;
  l.r1 = r1;

  // Accent strip.
  l.strip_colour = player.is_me ? kGold : player.dead ? kMutedText : in.accent;
  // The strip lies on the hero icon's side, which is why the inner margin is 10 there and 4 at the
  // other edge.
  const float sx = m ? r1.x - 3 : r0.x;
  l.strip_min = ImVec2(sx, r0.y + 8);
  // The lower bound keeps the strip from turning upside down in a row less than 16 high.
  l.strip_max = ImVec2(sx + 3, std::max(r0.y + 8, r1.y - 8));

  // Geometry.
  const float inner_l = m ? r0.x + 4 : r0.x + 10;
  const float inner_r = m ? r1.x - 10 : r1.x - 4;
  const float top = r0.y + 3;
  // Height of the upper row. In a compact card it is 56% of the row: 64 gives 35.84, while 80
  // would give 44.8 and is held to 40.
  const float cap = telemetry ? 40.0f : held(0.56f * in.row_height, 32, 40);
  const float icon = telemetry ? k.icon_side : std::min(k.icon_side, cap);
  const float row_bottom = top + cap;
  // In a compact card the rank column runs down to the card's end; in a telemetry card it stops
  // above the panel.
  const float rank_bottom = telemetry ? row_bottom : r1.y - 4;
  // From the outer edge inwards: rank, form, games; the icon at the other edge.
  const float dir = m ? 1.0f : -1.0f;  // inwards from the outer edge
  const float outer = m ? inner_l : inner_r;
  auto span_from = [&](float edge, float width) {  // a column starting at `edge`, running inwards
    // Returns left before right on both sides, so later code can use first and second without
    // asking about mirroring.
    return m ? std::pair{edge, edge + width} : std::pair{edge - width, edge};
  };
  const auto rank_x = span_from(outer, k.rank_width);
  const float after_rank = outer + dir * (k.rank_width + k.gap);
  const auto form_x = span_from(after_rank, k.form_width);
  const float after_form = after_rank + dir * (k.form_width + k.gap);
  const auto games_x = span_from(after_form, k.games_width);
  const float icon_x0 = m ? inner_r - icon : inner_l;
  const float ident_min_w = 80;
  float ident0 = m ? games_x.second + k.gap : icon_x0 + icon + k.gap;
  float ident1 = m ? icon_x0 - k.gap : games_x.first - k.gap;
  // The column keeps its edge at the hero icon and grows towards the games column, so on a narrow
  // card the two may overlap.
  if (ident1 - ident0 < ident_min_w) {
    if (m) ident0 = ident1 - ident_min_w; else ident1 = ident0 + ident_min_w;
  }

  // Hero icon.
  l.icon_at = ImVec2(icon_x0, top + (cap - icon) * 0.5f);
  l.icon_side = icon;
  if (player.hero_id) l.hero_key = hero_texture_key(*player.hero_id);
  l.hero_updating = player_hero_updating(player, in.heroes, in.heroes_updating);
  l.initials = hero_initials(player.hero_name);
  // Here death comes before the player's own gold, the other way round from the strip and the
  // name.
  l.icon_border = player.dead ? kRedText : player.is_me ? kGold : kDarkRedBorder;

  // Identity column.
  const float lead = cap < 37 ? 1.0f : 3.0f;
  const float name_y = top + lead;
  l.badge = privacy_badge(profile);
  const float reserve = l.badge ? l.badge->reserve : 0.0f;
  const float ident_w = ident1 - ident0;
  // The name gives up the badge's room, but not below 60 and not beyond the column. A column of 80
  // with a reserve of 34 would leave 46, so the name gets 60.
  const float name_w = std::max(std::min(std::max(ident_w - reserve, 60.0f), ident_w), 20.0f);
  l.name_colour = player.is_me ? kGold : player.dead ? kPaleText : kWhite;
  l.name = fit_text(single_line_name(shown_player_name(player.name)), 13.5f, name_w);
  // Measured after shortening, because the mirrored name is aligned by this width and the badge
  // stands 5 beyond its end.
  l.name_width = std::min(text_extent(l.name, 13.5f).x, name_w);
  const float nx = m ? ident1 - l.name_width : ident0;
  l.name_at = ImVec2(nx, name_y);
  if (l.badge) {
    const float bw = text_extent(l.badge->text, 8.5f).x;
    const float bx = m ? nx - 5 - bw : nx + l.name_width + 5;
    l.badge_min = ImVec2(bx, name_y + 4);
    l.badge_max = ImVec2(bx + bw, name_y + 14);
  }
  // Statistics line.
  {
    const float y = name_y + 18 + lead;
    l.stats_at = ImVec2(ident0, y);
    l.stats_width = std::max(ident_w, 1.0f);
    l.stats_hover_max = ImVec2(ident1, y + 16);
    l.stats_text_size = k.stats_text;
    l.hero_label = card_hero_label(player, in.heroes);
  }
  // Games column.
  {
    const float cx = (games_x.first + games_x.second) * 0.5f;
    const float y = top + 6;
    l.games_min = ImVec2(games_x.first, top);
    l.games_max = ImVec2(games_x.second, row_bottom);
    // No count came: unknown ("—"), with the failed history's reason as the hover.
    if (!profile || (profile->total_games == 0 && !match_counts_known(*profile))) {
      l.games.push_back(centred_text(cx, y, 12, kMutedText, "\u2014"));
      // A profile without a count may carry the reason; draw_roster_card then shows it on hover in
      // place of the detail pop-up. While there is no profile yet, there is no reason either.
      if (profile && profile->history_error) l.games_error = *profile->history_error;
    } else {
      l.games.push_back(centred_text(cx, y, 12, kWhite, format_thousands(profile->total_games)));
      l.games.push_back(centred_text(cx, y + 13, 9, kMutedText, "Games"));
    }
  }
  // Recent form.
  {
    const float strip_w = 10 * k.bar_width + 9 * k.bar_gap;
    // Ten bars and nine gaps, pushed against the rank column's side of the form column.
    const float x = m ? form_x.first : form_x.second - strip_w;
    l.form_at = ImVec2(x, top + (cap - k.bar_height) * 0.5f);
    l.bar_width = k.bar_width;
    l.bar_height = k.bar_height;
    l.bar_gap = k.bar_gap;
  }
  // Rank column.
  {
    const float h = rank_bottom - top;
    l.rank_min = ImVec2(rank_x.first, top);
    l.rank_max = ImVec2(rank_x.second, rank_bottom);
    l.rank_width = k.rank_width;
    if (profile) {
      l.rank_icon_side = telemetry ? (W >= 580 ? 36.0f : 32.0f)
                                   : (W >= 580 ? held(0.72f * in.row_height, 42, 52) : held(0.68f * in.row_height, 38, 44));
    } else {
      const float tw = text_extent("Rank...", 11).x;
      // Set exactly when there is no profile. draw_roster_card reads it without a check in that
      // case, so the two conditions must stay together.
      l.rank_loading = CardText{"Rank...", ImVec2(m ? rank_x.first + 4 : rank_x.second - 4 - tw, top + (h - 11) * 0.5f), 11,
                                kMutedText};
    }
  }

  if (!telemetry) {
    // A very low row has no room under the upper one; the band then gets height 0 instead of a
    // negative one.
    const float band0 = row_bottom + 1, band1 = std::max(row_bottom + 1, r1.y - 3);
    const float band_h = band1 - band0;
    // Where the chips must stop. This value holds once the match has ended and no items are shown;
    // otherwise the item tiles move it further in.
    float limit = m ? rank_x.second + 8 : rank_x.first - 8;  // chips end here
    if (!in.summary.ended) {
      const float side = compact_item_side(band_h, k.form_width, W);
      const float strip_w = 6 * side + 5 * 1.5f;
      const float cx = (form_x.first + form_x.second) * 0.5f;
      // Centred under the form column, then held inside the card, as the tiles may be wider than
      // that column.
      const float sx0 = held(cx - strip_w * 0.5f, inner_l, inner_r - strip_w);
      const float sy0 = band0 + (band_h - (2 * side + 1.5f)) * 0.5f;
      l.slot_side = side;
      // Makes all twelve slots, row by row, so items 0 to 5 are on top; a slot without an item
      // keeps an empty face and is painted as a blank.
      for (size_t r = 0; r < 2; ++r)
        for (size_t i = 0; i < 6; ++i)
          l.slots.push_back({ImVec2(sx0 + static_cast<float>(i) * (side + 1.5f), sy0 + static_cast<float>(r) * (side + 1.5f)),
                             player_item_face(player, 6 * r + i, in.items, in.items_updating)});
      limit = m ? sx0 + strip_w + 8 : sx0 - 8;
    }
    // K/D/A, souls and the objective tag.
    std::vector<std::tuple<std::string, float, Rgba>> parts;
    parts.emplace_back(kda_text(in.summary, player.kills, player.deaths, player.assists, "/"), 12.0f, kWhite);
    if (!player.souls_text.empty()) parts.emplace_back(player.souls_text, 12.0f, kGold);
    // The death mark takes the objective tag's place, so at most three parts share the line.
    if (player.dead)
      parts.emplace_back("DEAD", 9.5f, kRedText);
    else if (player.objective_damage > 0)
      parts.emplace_back(fmt::format("{} obj", format_compact_count(player.objective_damage)), 10.5f, kPaleText);
    // The line starts at the hero icon's side and runs towards the rank column, so a mirrored card
    // is filled from right to left.
    float x = m ? inner_r : inner_l;
    const float ly = band0 + (band_h - 14) * 0.5f;
    for (auto& [t, size, c] : parts) {
      const float w = text_extent(t, size).x;
      if (m) x -= w;
      // Smaller text is lowered by its difference to 12, so 9.5 drops by 2.5 and the lower edges
      // roughly agree. The width is taken before the text is moved away.
      l.figures.push_back({std::move(t), ImVec2(x, ly + (12 - size)), size, c});
      x = m ? x - 8 : x + w + 8;
    }
    // Chips.
    std::vector<PlayerChip> chips;
    // The party chip goes first, since chips that do not fit are dropped from the end.
    if (party_chip) chips.push_back(*party_chip);
    if (profile)
      for (PlayerChip& c : build_player_chips(*profile)) chips.push_back(std::move(c));
    if (!chips.empty()) {
      const float start = x;  // already 8 pt past the line's content
      // Negative when the figures already pass the limit; chips_that_fit then returns 0.
      const float span = m ? start - limit : limit - start;
      std::vector<float> widths;
      for (const PlayerChip& c : chips) widths.push_back(player_chip_width(c));
      const size_t n = chips_that_fit(widths, span);
      float cx = start;
      for (size_t i = 0; i < n; ++i) {
        const float w = widths[i];
        // The first chip always shows; it stays inside the card.
        const float left = m ? held(cx - w, inner_l, inner_r - w) : held(cx, inner_l, inner_r - w);
        l.chip_at.push_back(ImVec2(left, ly - 1));
        // Continues from the held position, not the wished one, so a chip that was pushed back
        // inside does not overlap the next.
        cx = m ? left - 4 : left + w + 4;
      }
      // Cut to the number placed: draw_roster_card uses one index for both chips and chip_at.
      chips.resize(n);
      l.chips = std::move(chips);
    }
  } else {
    const ImVec2 p0(inner_l, r0.y + 52), p1(inner_r, r1.y - 5);
    l.panel_min = p0;
    l.panel_max = p1;
    const float grid_w = 6 * k.slot_side + 5 * k.slot_gap;
    // The item grid stands 6 inside the panel at the edge away from the hero icon, and the
    // statistics boxes take the rest.
    const float gx0 = m ? inner_l + 6 : inner_r - 6 - grid_w;
    const float gy0 = p0.y + ((p1.y - p0.y) - (2 * k.slot_side + k.slot_gap)) * 0.5f;
    l.slot_side = k.slot_side;
    for (size_t r = 0; r < 2; ++r)
      for (size_t i = 0; i < 6; ++i)
        l.slots.push_back({ImVec2(gx0 + static_cast<float>(i) * (k.slot_side + k.slot_gap),
                                  gy0 + static_cast<float>(r) * (k.slot_side + k.slot_gap)),
                           player_item_face(player, 6 * r + i, in.items, in.items_updating)});
    float s0, s1;
    if (m) {
      s0 = gx0 + grid_w + 10;
      s1 = inner_r - 6;
    } else {
      s0 = inner_l + 6;
      // Leaves the boxes at least 114 even where the grid would come closer on a narrow card.
      s1 = std::max(gx0 - 10, inner_l + 120);
    }
    const auto boxes = stat_boxes(player, in.summary);
    const auto widths = stat_box_widths(std::max(s1 - s0, 0.0f));
    float bx = s0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      const ImVec2 b0(bx, r0.y + 54), b1(bx + widths[i], r1.y - 7);
      const float cx = (b0.x + b1.x) * 0.5f;
      CardStatBox b{boxes[i], widths[i], b0, b1, {}, {}, {}, {}};
      b.caption = centred_text(cx, b0.y + 8 - k.caption_size * 0.5f, k.caption_size, kMutedText, boxes[i].caption);
      b.value_extent = text_extent(boxes[i].value, k.value_size);
      // The pill and the value are centred on the same height, 29 below the box's top, so a change
      // to one needs the other.
      b.pill_centre = ImVec2(cx, b0.y + 29);
      b.value = centred_text(cx, b0.y + 29 - b.value_extent.y * 0.5f, k.value_size, boxes[i].colour, boxes[i].value);
      l.boxes.push_back(std::move(b));
      bx += widths[i];
    }
  }
  return l;
}

// ---- Drawing ----

RosterCardClicks draw_roster_card(const RosterCardLayout& l, const RosterEntry& player, const CardInputs& in) {
  RosterCardClicks clicks;
  const RosterPlayerProfile* profile = l.profile;
  const ImVec2 r0 = l.r0, r1 = l.r1;
  // The entry's address is the ID, which keeps the equally named widgets of different players
  // apart.
  ImGui::PushID(&player);
  // Reserves the whole card, and the pieces are then placed over it. It goes to the cursor, not to
  // l.r0, so the cursor must still be where the layout was made.
  ImGui::Dummy(ImVec2(l.width, l.height));
  const bool card_hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Several regions set this flag, and the pop-up is built once at the end, so overlapping regions
  // do not fill it twice.
  bool detail = false;

  // Background and accent strip.
  if (player.is_me)
    dl->AddRectFilled(r0, r1, col({255, 209, 71, 20}), 4);
  else if (card_hovered)
    dl->AddRectFilled(r0, r1, col(premul(18, 17, 17, 18)), 4);
  dl->AddRectFilled(l.strip_min, l.strip_max, col(l.strip_colour), 2);

  // Hero icon.
  ImGui::SetCursorScreenPos(l.icon_at);
  if (l.hero_updating)
    updating_tile(l.icon_side, l.icon_side, hero_updating_text());
  else if (icon_tile(in.textures, l.hero_key, l.icon_side, l.icon_side, l.initials, l.icon_border, player.dead).hovered)
    detail = true;

  // Identity column.
  {
    const ImVec2 n = l.name_at;
    ImGui::SetCursorScreenPos(n);
    // ImGui does not accept an invisible button of size 0, which an empty name would give. The
    // button only reports the click; draw_roster_player_card acts on it.
    ImGui::InvisibleButton("##name", ImVec2(std::max(l.name_width, 1.0f), 18));
    const bool name_hovered = ImGui::IsItemHovered();
    clicks.name = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    dl->PushClipRect(n, ImVec2(n.x + l.name_width, n.y + 18), true);
    text_at(dl, ImVec2(n.x, n.y + 1), 13.5f, l.name_colour, l.name);
    dl->PopClipRect();
    if (name_hovered) {
      detail = true;
      if (player.steam_id_64) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    if (l.badge) {
      text_at(dl, l.badge_min, 8.5f, l.badge->colour, l.badge->text);
      if (hovering(l.badge_min, l.badge_max)) {
        ImGui::BeginTooltip();
        sized_label(l.badge->caption, 11.0f, l.badge->colour);
        space(4);
        draw_player_detail(player, profile, in.textures);
        ImGui::EndTooltip();
        // The badge's own tooltip already holds the detail, so the shared pop-up is called off.
        detail = false;
      }
    }
  }
  // Statistics line.
  ImGui::SetCursorScreenPos(l.stats_at);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 0));
  // The child clips the line to the identity column. It takes no input, so the hover is tested on
  // the rectangle afterwards.
  ImGui::BeginChild("##stats", ImVec2(l.stats_width, 16), ImGuiChildFlags_None,
                    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoInputs);
  draw_player_stats_line(l.hero_label, profile, l.stats_text_size, l.mirrored);
  ImGui::EndChild();
  ImGui::PopStyleVar();
  if (hovering(l.stats_at, l.stats_hover_max)) detail = true;
  // Games column.
  for (const CardText& t : l.games) text_at(dl, t);
  if (l.games_error) {
    if (hovering(l.games_min, l.games_max)) ImGui::SetTooltip("%s", l.games_error->c_str());
  } else if (hovering(l.games_min, l.games_max)) {
    detail = true;
  }
  // Recent form.
  ImGui::SetCursorScreenPos(l.form_at);
  // Both arms of the choice below are const vectors that outlive the call, so no list is copied
  // for a frame.
  static const std::vector<RecentMatch> kNone;
  draw_recent_form_strip(profile ? profile->recent_matches : kNone, l.bar_width, l.bar_height, l.bar_gap, l.mirrored,
                         in.textures);
  // Rank column.
  if (profile) {
    ImGui::SetCursorScreenPos(l.rank_min);
    draw_rank_column(*profile, l.rank_width, l.rank_max.y - l.rank_min.y, l.rank_icon_side, l.mirrored, in.textures);
  } else {
    text_at(dl, *l.rank_loading);
  }
  if (hovering(l.rank_min, l.rank_max)) detail = true;

  // The draw list paints in call order, so the panel has to come before the tiles and boxes that
  // lie on it.
  if (l.telemetry) dl->AddRectFilled(l.panel_min, l.panel_max, col({22, 4, 7, 175}), 4);
  for (size_t i = 0; i < l.slots.size(); ++i) item_slot(l.slots[i], i, l.slot_side, l.telemetry, in.textures);
  for (const CardText& t : l.figures) text_at(dl, t);
  for (size_t i = 0; i < l.chips.size(); ++i) {
    ImGui::SetCursorScreenPos(l.chip_at[i]);
    // draw_player_chip uses only the label as its ID; the index keeps chips with equal labels
    // apart.
    ImGui::PushID(static_cast<int>(i));
    draw_player_chip(l.chips[i]);
    ImGui::PopID();
  }
  for (const CardStatBox& b : l.boxes) {
    text_at(dl, b.caption);
    // Between caption and value, so that the value is painted on top of its pill.
    if (b.box.highlighted) draw_value_pill(dl, b.pill_centre, b.value_extent, b.box.heal);
    text_at(dl, b.value);
    // A box that got no width has no area to hover and is skipped.
    if (b.width > 0 && hovering(b.min, b.max)) ImGui::SetTooltip("%s", b.box.hover.c_str());
  }

  if (detail) {
    ImGui::BeginTooltip();
    draw_player_detail(player, profile, in.textures);
    ImGui::EndTooltip();
  }
  // The pieces have left the cursor somewhere inside the card. It is put at the lower edge, and
  // the empty item makes ImGui accept that position, so whatever follows starts below the card.
  ImGui::SetCursorScreenPos(ImVec2(r0.x, r1.y));
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::PopID();
  return clicks;
}

// ---- The card ----

std::optional<StatusLine> draw_roster_player_card(const RosterEntry& player, const CardInputs& in,
                                                  const std::optional<PlayerChip>& party_chip) {
  const RosterCardLayout l = roster_card_layout(ImGui::GetCursorScreenPos(), player, in, party_chip);
  // The card is drawn in any case, as the call comes first in the test. Without a Steam id a click
  // has no effect and gives no status line.
  if (!draw_roster_card(l, player, in).name || !player.steam_id_64) return std::nullopt;
  return open_player_profile(in.open_profile, *player.steam_id_64, player.name);
}

}  // namespace vv::ui
