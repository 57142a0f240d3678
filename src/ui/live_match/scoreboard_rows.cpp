// Sections:
//   Helpers
//   Columns and cells
//   Header and table
//   Row layout
//   Row drawing
//   The row

#include "src/records/asset_records.h"
#include "src/ui/live_match/scoreboard_rows.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "src/api/roster_profiles.h"
#include "src/core/text.h"
#include "src/records/player_name.h"
#include "src/ui/components/fonts.h"
#include "src/ui/components/updating_words.h"
#include "src/ui/components/widget_math.h"
#include "src/ui/live_match/form_strip.h"
#include "src/ui/live_match/player_detail.h"
#include "src/ui/live_match/scoreboard_cells.h"
#include "src/ui/live_match/stats_line.h"

namespace vv::ui {

// ---- Helpers ----

namespace {

constexpr Rgba kOrange{255, 142, 110};

// Widths for one size class, filled by position below, so a new field must go in at the same place
// in all three sets. The ka width serves both kills and assists, and other_damage serves both
// objective damage and healing.
struct SizeClass {
  float margin, gap, rank, form, souls, ka, d, player_damage, other_damage, item_side, item_gap;
  bool compact;
};
constexpr SizeClass kNarrow{5, 3, 108, 80, 44, 22, 22, 48, 44, 19, 1.5f, true};
constexpr SizeClass kMiddle{6, 4, 124, 88, 48, 26, 26, 54, 50, 22, 2, true};
constexpr SizeClass kWide{8, 6, 132, 104, 56, 32, 30, 62, 58, 27, 2.5f, false};

float snap(float v) { return std::round(v * 32.0f) / 32.0f; }

// Tests a rectangle without submitting an ImGui item, so it needs no ID and takes no click from
// anything else. The window test keeps a row from reacting while another window lies over it; the
// child flag still accepts the pointer over a child of this window.
bool pointer_in(ImVec2 a, ImVec2 b) {
  return ImGui::IsMouseHoveringRect(a, b) && ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);
}

// The user's own prepared profile wins over the one in the map. The result is null when the row
// has no key or nothing is stored for it; otherwise it points into the inputs and is good only
// while they stay unchanged.
const RosterPlayerProfile* find_profile(const RosterEntry& row, const ScoreboardInputs& in) {
  if (row.is_me && in.own_profile) return in.own_profile;
  const auto key = roster_profile_key(row);
  if (!key) return nullptr;
  auto it = in.profiles.find(*key);
  return it == in.profiles.end() ? nullptr : &it->second;
}

// Draws three bars 4 wide at a pitch of 6, spanning 16 around the cell's centre: offsets -8 to -4,
// -2 to 2 and 4 to 8. The colours follow the order of SoulsPerSlot.
void slot_cell(const SoulsPerSlot& souls, const CellSpan& cell, float cy) {
  const float ccx = cell.centre();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  static constexpr Rgba kBars[3] = {{255, 182, 66}, {52, 217, 123}, {206, 147, 255}};
  for (size_t i = 0; i < 3; ++i) {
    const float x0 = ccx - 8 + 6 * static_cast<float>(i), x1 = x0 + 4;
    dl->AddRectFilled(ImVec2(x0, cy - 11), ImVec2(x1, cy + 11), col({20, 6, 10, 140}), 1);
    if (const float h = slot_bar_height(souls, i); h > 0)
      dl->AddRectFilled(ImVec2(x0, cy + 11 - h), ImVec2(x1, cy + 11), col(kBars[i]), 1);
  }
  if (pointer_in(ImVec2(cell.x0, cy - 11), ImVec2(cell.x1, cy + 11)))
    ImGui::SetTooltip("%s", souls_per_slot_hover(souls).c_str());
}

void item_cells(const ScoreboardRowLayout& l, const ScoreboardInputs& in) {
  const float s = l.columns.item_side;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (size_t i = 0; i < l.items.size(); ++i) {
    const ImVec2 at = l.item_at[i];
    ImGui::SetCursorScreenPos(at);
    if (!l.items[i]) {
      ImGui::Dummy(ImVec2(s, s));
      const ImVec2 b(at.x + s, at.y + s);
      dl->AddRectFilled(at, b, col({24, 6, 10, 145}), 4);
      dl->AddRect(ImVec2(at.x + 0.5f, at.y + 0.5f), ImVec2(b.x - 0.5f, b.y - 0.5f), col({120, 48, 60, 75}), 4, 0, 1);
      continue;
    }
    const ItemSlotFace& f = *l.items[i];
    // The slot index is the ID, so two slots holding the same item still get separate widgets.
    ImGui::PushID(static_cast<int>(i));
    if (f.updating) updating_tile(s, s, items_updating_text(1));
    else item_icon_tile(in.textures, item_texture_key(f.id), f.name, f.slot, f.tier, f.cost, s);
    ImGui::PopID();
  }
}

}  // namespace

uint8_t team_outcome(std::optional<bool> won) { return !won ? 2 : *won ? 1 : 0; }

// ---- Columns and cells ----

std::optional<std::pair<const char*, Rgba>> outcome_caption(uint8_t outcome) {
  if (outcome == 0) return std::pair{"DEFEAT", kMutedText};
  if (outcome == 1) return std::pair{"VICTORIOUS", kGold};
  return std::nullopt;
}

// The cells chain from the right: each right edge comes from the left edge of the cell placed just
// before it, so widening one shifts every column to its left. The name comes last and takes what
// remains.
ScoreboardColumns scoreboard_columns(float x0, float x1, float width) {
  const float u = std::max(width, 860.0f);
  const SizeClass& k = u < 1050 ? kNarrow : u < 1280 ? kMiddle : kWide;
  ScoreboardColumns c;
  c.margin = k.margin;
  c.gap = k.gap;
  c.item_side = k.item_side;
  c.item_gap = k.item_gap;
  c.compact = k.compact;
  auto ending = [](float right, float w) { return CellSpan{right - w, right}; };
  c.items = ending(x1 - k.margin, 12 * k.item_side + 11 * k.item_gap);
  // The extra 4 makes room for the separator that the row layout puts 5 left of the items.
  c.healing = ending(c.items.x0 - (4 + k.gap), k.other_damage);
  c.objective_damage = ending(c.healing.x0 - k.gap, k.other_damage);
  c.player_damage = ending(c.objective_damage.x0 - k.gap, k.player_damage);
  c.assists = ending(c.player_damage.x0 - k.gap, k.ka);
  c.deaths = ending(c.assists.x0 - 2, k.d);
  c.kills = ending(c.deaths.x0 - 2, k.ka);
  c.souls = ending(c.kills.x0 - k.gap, k.souls);
  c.slots = ending(c.souls.x0 - k.gap, 20);
  c.form = ending(c.slots.x0 - k.gap, k.form);
  c.rank = ending(c.form.x0 - k.gap, k.rank);
  // The name keeps at least 120 however little the fixed columns leave. In a table from 0 to 860,
  // RANK starts at 124.5, which would end the name at 121.5, so the floor moves its end to 125.
  c.name = CellSpan{x0 + k.margin, std::max(c.rank.x0 - k.gap, x0 + k.margin + 120)};
  return c;
}

uint32_t item_souls(const ItemAsset& item) {
  if (item.cost) return *item.cost;
  switch (item.item_tier.value_or(0)) {
    case 2: return 1600;
    case 3: return 3200;
    case 4: return 6400;
    default: return 800;
  }
}

// The cut to twelve comes before the lookup, so an unknown ID among the first twelve uses up its
// place and no thirteenth is counted instead. A repeated ID counts each time.
SoulsPerSlot souls_per_slot(const std::vector<uint32_t>& ids, const std::map<uint32_t, ItemAsset>& items) {
  SoulsPerSlot out;
  const size_t n = std::min<size_t>(ids.size(), 12);
  for (size_t i = 0; i < n; ++i) {
    auto it = items.find(ids[i]);
    if (it == items.end()) continue;
    const std::string slot = ascii_lower(it->second.item_slot_type.value_or("other"));
    const int index = slot == "weapon" ? 0 : slot == "vitality" ? 1 : slot == "spirit" ? 2 : -1;
    if (index < 0) continue;
    SlotSouls& s = out.slots[static_cast<size_t>(index)];
    ++s.count;
    // Added in 64 bits and capped, so the sum stops at the largest 32-bit value rather than
    // wrapping round to a small one.
    const uint64_t sum = uint64_t{s.sum} + item_souls(it->second);
    s.sum = static_cast<uint32_t>(std::min<uint64_t>(sum, UINT32_MAX));
  }
  return out;
}

std::string souls_per_slot_hover(const SoulsPerSlot& s) {
  return fmt::format("Weapon: {} items ({})\nVitality: {} items ({})\nSpirit: {} items ({})", s.slots[0].count,
                     format_thousands(s.slots[0].sum), s.slots[1].count, format_thousands(s.slots[1].sum),
                     s.slots[2].count, format_thousands(s.slots[2].sum));
}

float slot_bar_height(const SoulsPerSlot& s, size_t slot) {
  if (slot >= 3 || s.slots[slot].count == 0) return 0;
  // The three bars share one scale, the largest sum but at least 6400, so a few cheap items do not
  // fill the track. With sums of 3200, 800 and 0, the first bar is 22 * 0.5 = 11 high; the
  // second's share of 0.125 is raised to 0.18, and the resulting 3.96 to 4.
  const float scale = static_cast<float>(std::max({s.slots[0].sum, s.slots[1].sum, s.slots[2].sum, 6400u}));
  const float f = std::min(1.0f, std::max(0.18f, static_cast<float>(s.slots[slot].sum) / scale));
  return std::max(4.0f, 22.0f * f);
}

// Rows that tie for the top are all highlighted. Without the zero test, a match where nobody
// healed would highlight everyone.
bool is_match_top(uint32_t value, uint32_t maximum) { return value != 0 && value == maximum; }

RowBackground row_background(bool is_me, bool hovered, uint8_t outcome, size_t index) {
  const bool even = index % 2 == 0;
  RowBackground b;
  switch (outcome) {
    case 0: b = {even ? Rgba{31, 25, 43} : Rgba{26, 20, 36}, {64, 52, 86}, 1}; break;
    case 1: b = {even ? Rgba{59, 31, 21} : Rgba{49, 25, 18}, {104, 56, 38}, 1}; break;
    default: b = {even ? Rgba{51, 11, 17} : Rgba{44, 9, 15}, {106, 32, 43}, 1}; break;
  }
  if (is_me) return {{150, 108, 34, 68}, kGold, 1.4f};
  if (hovered) b.fill = premul(18, 17, 17, 18);
  return b;
}

std::array<ScoreCell, 7> score_cells(const RosterEntry& p, const TeamSummary& s) {
  // A missing damage or healing figure counts as 0, which shows muted and can never be the top
  // value.
  const uint32_t dmg = p.hero_damage.value_or(0), heal = p.healing.value_or(0);
  auto dim = [](uint32_t v) { return v > 0 ? kWhite : kMutedText; };
  // The order must match cell_spans in scoreboard_row_layout, since the drawing pairs the two by
  // index. With a souls value of 0 the row's own text is shown instead of a formatted number,
  // though the hover still gives the value. Deaths are never highlighted.
  return {{
      {p.souls_value == 0 ? p.souls_text : format_compact_count(p.souls_value), kWhite,
       is_match_top(p.souls_value, s.max_souls), kGold, fmt::format("Total Souls: {}", format_thousands(p.souls_value))},
      {std::to_string(p.kills), kWhite, is_match_top(p.kills, s.max_kills), kGold, fmt::format("Kills: {}", p.kills)},
      {std::to_string(p.deaths), kPaleText, false, kPaleText, fmt::format("Deaths: {}", p.deaths)},
      {std::to_string(p.assists), kWhite, is_match_top(p.assists, s.max_assists), kGold,
       fmt::format("Assists: {}", p.assists)},
      {format_compact_count(dmg), dim(dmg), is_match_top(dmg, s.max_hero_damage), kOrange,
       fmt::format("Player Damage: {}", format_thousands(dmg))},
      {format_compact_count(p.objective_damage), dim(p.objective_damage),
       is_match_top(p.objective_damage, s.max_objective_damage), kGold,
       fmt::format("Objective Damage: {}", format_thousands(p.objective_damage))},
      {format_compact_count(heal), dim(heal), is_match_top(heal, s.max_healing), kGreen,
       fmt::format("Healing + Barrier: {}", format_thousands(heal))},
  }};
}

float scoreboard_icon_side(float row_height) { return std::min(32.0f, std::max(24.0f, row_height - 6)); }

// ---- Header and table ----

void draw_scoreboard_columns(std::string_view title, Rgba title_colour, std::optional<bool> result,
                             std::span<const RosterEntry> rows, float width, float row_height,
                             const ScoreboardInputs& in, std::optional<StatusLine>& status) {
  const uint8_t outcome = team_outcome(result);
  // Each table numbers its rows from 0, so the title on the ID stack keeps the link and child IDs
  // of one side apart from the other's. Two tables in one window therefore need different titles.
  ImGui::PushID(title.data(), title.data() + title.size());
  const ImVec2 h0 = ImGui::GetCursorScreenPos();
  // Reserves the header line; its texts are then painted straight onto the draw list and move no
  // cursor. table_height in scoreboard_view.cpp counts the same 16.
  ImGui::Dummy(ImVec2(width, 16));
  const ScoreboardColumns c = scoreboard_columns(h0.x, h0.x + width, width);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float cy = h0.y + 8;
  {
    // The team's name, then its result, fitted to the name column.
    const auto caption = outcome_caption(outcome);
    std::vector<std::string_view> pieces{title};
    if (caption) pieces.push_back(caption->first);
    const auto sized = [](size_t i) { return i == 0 ? 12.5f : 10.5f; };
    const FittedPieces fit = fit_pieces(pieces, 8, c.name.width(), [&](size_t i, std::string_view t) {
      return text_extent(t, sized(i), strong_font()).x;
    });
    float x = c.name.x0;
    for (size_t i = 0; i < fit.shown; ++i) {
      // Only the last piece shown may have been shortened, and fit.last holds it; a piece before
      // it keeps its full text. Index 1 exists only when there is a caption, so caption is set
      // where it is read.
      const std::string_view text = i + 1 == fit.shown ? std::string_view(fit.last) : pieces[i];
      const ImVec2 e = text_extent(text, sized(i), strong_font());
      paint_text(dl, ImVec2(x, cy - e.y * 0.5f), sized(i), i == 0 ? title_colour : caption->second, text, true);
      x += e.x + 8;
    }
  }
  auto caption_at = [&](const CellSpan& cell, const char* text) {
    const ImVec2 e = text_extent(text, 9);
    paint_text(dl, ImVec2(cell.centre() - e.x * 0.5f, cy + 1 - e.y * 0.5f), 9, kMutedText, text);
  };
  caption_at(c.rank, "EST. RANK");
  caption_at(c.form, "FORM");
  caption_at(c.souls, "SOULS");
  caption_at(c.kills, "K");
  caption_at(c.deaths, "D");
  caption_at(c.assists, "A");
  caption_at(c.player_damage, "PLYR DMG");
  caption_at(c.objective_damage, "OBJ DMG");
  caption_at(c.healing, "HEALING");
  const ImVec2 ie = text_extent("ITEMS", 9);
  paint_text(dl, ImVec2(c.items.x0 + 2, cy + 1 - ie.y * 0.5f), 9, kMutedText, "ITEMS");
  for (size_t i = 0; i < rows.size(); ++i) {
    // The gap is exactly 1.5 only while the caller has set the vertical item spacing to 0, as
    // paint_scoreboard_card does.
    if (i > 0) ImGui::Dummy(ImVec2(0, 1.5f));
    ImGui::PushID(static_cast<int>(i));
    if (auto s = draw_match_scoreboard(i, width, row_height, outcome, rows[i], in)) status = std::move(s);
    ImGui::PopID();
  }
  ImGui::PopID();
}

// ---- Row layout ----

ScoreboardRowLayout scoreboard_row_layout(ImVec2 at, float width, float row_height, const RosterEntry& row,
                                          const ScoreboardInputs& in) {
  ScoreboardRowLayout l;
  const float H = std::max(row_height, 1.0f);
  l.width = width;
  l.row_height = H;
  l.r0 = at;
  l.r1 = ImVec2(at.x + width, at.y + H);
  const float ymin = l.r0.y, ymax = l.r1.y, cy = (ymin + ymax) * 0.5f;
  l.cy = cy;
  const ScoreboardColumns c = scoreboard_columns(l.r0.x, l.r1.x, width);
  l.columns = c;
  l.profile = find_profile(row, in);
  l.separators = {c.rank.x0 - 3, c.slots.x1 + 3, c.items.x0 - 5};

  // Hero icon.
  l.hero = card_hero_label(row, in.heroes);
  l.icon_side = scoreboard_icon_side(H);
  // The user's own icon moves 7 to the right to clear the marker triangle, which reaches 8 from
  // the row's left edge. With the narrow margin of 5 the icon starts at 14 instead of 7.
  const float icon_x = c.name.x0 + (row.is_me ? 9.0f : 2.0f);
  l.icon_at = ImVec2(icon_x, cy - l.icon_side * 0.5f);
  if (row.hero_id) l.hero_key = hero_texture_key(*row.hero_id);
  l.hero_updating = player_hero_updating(row, in.heroes, in.heroes_updating);
  l.initials = hero_initials(l.hero);

  // Info block: name, visibility badge and stats line.
  const float info_x0 = icon_x + l.icon_side + 8;
  const float info_x1 = std::max(c.name.x1 - 4, info_x0 + 60);
  // The name gets the upper part of the row, down to just below the middle, but leaves 12 at the
  // bottom; that limit takes over in rows lower than 26.
  const float info_y1 = std::min(cy + 1, ymax - 12);
  const auto badge = privacy_badge(l.profile);
  const float limit = badge ? std::max(info_x1 - info_x0 - 48, 40.0f) : info_x1 - info_x0;
  const float name_y = ymin + 2 + std::max((info_y1 - ymin - 2 - 18) * 0.5f, 0.0f);
  const std::string_view name = row.is_me && row.name.empty() ? in.own_name : std::string_view(row.name);
  l.name = fit_text(single_line_name(shown_player_name(name)), 13, limit, strong_font());
  const ImVec2 ne = text_extent(l.name, 13, strong_font());
  const float text_w = std::min(ne.x, limit);
  l.name_min = ImVec2(info_x0, name_y);
  // At least 1 wide, because ImGui's InvisibleButton asserts on a size of zero.
  l.name_max = ImVec2(info_x0 + std::max(text_w, 1.0f), name_y + 18);
  l.name_clip_right = info_x0 + limit;
  l.name_at = ImVec2(info_x0, name_y + (18 - ne.y) * 0.5f);
  l.name_link = row.steam_id_64.has_value();
  l.name_colour = row.is_me ? kGold : kWhite;
  if (badge) {
    const float bx = snap(info_x0 + text_w) + 6;
    const ImVec2 be = text_extent(badge->text, 8.5f, strong_font());
    const ImVec2 b0(bx, name_y + (18 - be.y) * 0.5f), b1(bx + be.x, b0.y + be.y);
    l.badge = ScoreboardRowLayout::Badge{badge->text, badge->caption, badge->colour, b0, b1};
  }
  {
    // The stats line takes the lower part: it starts just above the middle, but no less than 14
    // below the top, and its strip of 16 is centred in what remains. A row of 44 gives 21 + (21 -
    // 16) / 2 = 23.5.
    const float y0 = std::max(cy - 1, ymin + 14), y1 = ymax - 2;
    const float h = std::max(y1 - y0, 1.0f);
    l.stats_at = ImVec2(info_x0, y0 + (h - 16) * 0.5f);
    l.stats_width = std::max(info_x1 - info_x0, 1.0f);
    l.stats_text_size = c.compact ? 9.0f : 9.5f;
  }

  // RANK and FORM.
  l.rank_min = ImVec2(c.rank.x0, ymin);
  l.rank_max = ImVec2(c.rank.x1, ymax);
  {
    const float top = std::min(cy + 1, ymax - 12);
    l.games_min = ImVec2(c.form.x0, ymin + 2);
    l.games_max = ImVec2(c.form.x1, top);
    l.form_bar_width = c.compact ? 6.0f : 7.0f;
    // Full width of the strip, ten bars and 18 of space: 78 when compact, 88 otherwise. It is used
    // to centre the strip in FORM and must keep step with the arguments given to
    // draw_recent_form_strip.
    const float m = 10 * l.form_bar_width + 18;
    l.form_at = ImVec2(c.form.centre() - m * 0.5f, top);
  }

  // Souls per slot, the numbers, the items.
  l.souls = souls_per_slot(row.item_ids, in.items);
  l.cells = score_cells(row, in.summary);
  l.cell_spans = {c.souls, c.kills, c.deaths, c.assists, c.player_damage, c.objective_damage, c.healing};
  for (size_t i = 0; i < l.items.size(); ++i) {
    l.item_at[i] = ImVec2(c.items.x0 + static_cast<float>(i) * (c.item_side + c.item_gap), cy - c.item_side * 0.5f);
    l.items[i] = player_item_face(row, i, in.items, in.items_updating);
  }
  return l;
}

// ---- Row drawing ----

ScoreboardRowClicks draw_scoreboard_row(const ScoreboardRowLayout& l, size_t index, uint8_t outcome,
                                        const RosterEntry& row, const ScoreboardInputs& in) {
  ScoreboardRowClicks clicks;
  const ImVec2 r0 = l.r0, r1 = l.r1;
  const float ymin = r0.y, ymax = r1.y, cy = l.cy;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Several parts can ask for the player detail. They only set this flag, so at most one such
  // tooltip is opened, at the end.
  bool detail = false;

  // Background, marker and separators.
  const RowBackground bg = row_background(row.is_me, pointer_in(r0, r1), outcome, index);
  dl->AddRectFilled(r0, r1, col(bg.fill), 4);
  // ImGui centres a stroke on its rectangle, so moving in by half its width keeps the outline
  // inside the row.
  const float inset = bg.stroke_width * 0.5f;
  dl->AddRect(ImVec2(r0.x + inset, r0.y + inset), ImVec2(r1.x - inset, r1.y - inset), col(bg.stroke), 4, 0,
              bg.stroke_width);
  if (row.is_me)
    dl->AddTriangleFilled(ImVec2(r0.x + 2, cy - 5), ImVec2(r0.x + 8, cy), ImVec2(r0.x + 2, cy + 5), col(kGold));
  const ImU32 sep = col({255, 255, 255, 16});
  for (float x : l.separators) dl->AddLine(ImVec2(x, ymin + 6), ImVec2(x, ymax - 6), sep, 1);

  // Hero icon.
  ImGui::SetCursorScreenPos(l.icon_at);
  if (l.hero_updating)
    updating_tile(l.icon_side, l.icon_side, hero_updating_text());
  else if (icon_tile(in.textures, l.hero_key, l.icon_side, l.icon_side, l.initials, row.is_me ? kGold : kDarkRedBorder,
                     false)
               .hovered)
    detail = true;

  // Info block: name, visibility badge and stats line.
  {
    bool hovered = false;
    // Only a row with a SteamID64 gets a clickable item; for the others a plain pointer test is
    // enough to open the detail.
    if (l.name_link) {
      ImGui::SetCursorScreenPos(l.name_min);
      ImGui::InvisibleButton("##name", ImVec2(l.name_max.x - l.name_min.x, 18));
      hovered = ImGui::IsItemHovered();
      clicks.name = ImGui::IsItemClicked(ImGuiMouseButton_Left);
      if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    } else {
      hovered = pointer_in(l.name_min, l.name_max);
    }
    dl->PushClipRect(l.name_min, ImVec2(l.name_clip_right, l.name_max.y), true);
    paint_text(dl, l.name_at, 13, l.name_colour, l.name, true);
    dl->PopClipRect();
    if (hovered) detail = true;
    if (l.badge) {
      paint_text(dl, l.badge->min, 8.5f, l.badge->colour, l.badge->text, true);
      if (pointer_in(l.badge->min, l.badge->max)) ImGui::SetTooltip("%s", l.badge->caption);
    }
  }
  ImGui::SetCursorScreenPos(l.stats_at);
  // Pushed before the child opens so that its items sit 4 apart. NoInputs lets the pointer through
  // to the row's window, so hovering the stats still lights up the row.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 0));
  ImGui::BeginChild("##stats", ImVec2(l.stats_width, 16), ImGuiChildFlags_None,
                    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoInputs);
  draw_player_stats_line(l.hero, l.profile, l.stats_text_size, false);
  ImGui::EndChild();
  ImGui::PopStyleVar();

  // RANK and FORM.
  draw_rank_cell(l.profile, l.rank_min, l.rank_max, l.row_height, in.textures);
  if (pointer_in(l.rank_min, l.rank_max)) detail = true;
  if (draw_games_cell(l.profile, l.games_min, l.games_max)) detail = true;
  ImGui::SetCursorScreenPos(l.form_at);
  // An empty list that outlives the call lets both branches be references, so a player's matches
  // are not copied for each drawing.
  static const std::vector<RecentMatch> kNone;
  draw_recent_form_strip(l.profile ? l.profile->recent_matches : kNone, l.form_bar_width, 10, 2, false, in.textures);

  // Souls per slot, the numbers, the items.
  slot_cell(l.souls, l.columns.slots, cy);
  for (size_t i = 0; i < l.cells.size(); ++i) {
    const ScoreCell& cell = l.cells[i];
    ImGui::SetCursorScreenPos(ImVec2(l.cell_spans[i].x0, ymin));
    // The offset of 100 keeps these IDs apart from the item tiles, which push 0 to 11 in the same
    // row.
    ImGui::PushID(static_cast<int>(100 + i));
    draw_stat_cell(ImVec2(l.cell_spans[i].width(), l.row_height), cell.text, cell.colour, cell.highlighted,
                   cell.highlight_colour, cell.hover, l.columns.compact);
    ImGui::PopID();
  }
  item_cells(l, in);

  if (detail) {
    ImGui::BeginTooltip();
    draw_player_detail(row, l.profile, in.textures);
    ImGui::EndTooltip();
  }
  // The parts have moved the cursor all over the row. Going back to its corner and submitting one
  // dummy of the full size makes the next row start right below.
  ImGui::SetCursorScreenPos(r0);
  ImGui::Dummy(ImVec2(l.width, l.row_height));
  return clicks;
}

// ---- The row ----

std::optional<StatusLine> draw_match_scoreboard(size_t index, float width, float row_height, uint8_t outcome,
                                                const RosterEntry& row, const ScoreboardInputs& in) {
  const ScoreboardRowLayout l = scoreboard_row_layout(ImGui::GetCursorScreenPos(), width, row_height, row, in);
  if (!draw_scoreboard_row(l, index, outcome, row, in).name) return std::nullopt;
  // steam_id_64 is set here: a name click needs name_link, which the layout turns on only when the
  // ID is present.
  return open_player_profile(in.open_profile, *row.steam_id_64, row.name);
}

}  // namespace vv::ui
