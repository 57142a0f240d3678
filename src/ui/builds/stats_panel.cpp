/*
 * Turns a build's totals into display texts and draws them as one ImGui panel: three stat columns
 * with badges, the boon level and item value line, and a grid of inventory cells. The functions up
 * to the anonymous namespace compute texts, sizes and level steps without drawing, and the drawing
 * code below takes its figures from them. State arrives by reference: a click edits the inventory
 * or boon level in place and raises memo_dropped, while the totals are read-only here. Figures
 * therefore follow an edit only once the caller has recomputed the totals. Pictures still lacking
 * a texture are requested through the output's image list.
 */
#include "src/ui/builds/stats_panel.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "src/ui/builds/build_tooltips.h"
#include "src/ui/builds/item_shop.h"
#include "src/ui/components/widget_math.h"

namespace vv {

std::vector<StatGroup> stat_groups(const BuildStatTotals& t) {
  constexpr ui::Rgba kWeapon{255, 182, 66}, kSpirit{206, 147, 255}, kVitality{52, 217, 123}, kGold{255, 209, 71};
  auto pct = [](float v) { return format_number_trimmed(v) + "%"; };
  // Rounded as a double so the row shows a whole number, with zero or less shown as 0: 41.6 gives
  // "42", -3 gives "0". The tooltip keeps one decimal of the unrounded value.
  const double dmg = std::round(static_cast<double>(t.bullet_damage));
  std::vector<StatGroup> out;
  // The third field is the lead gap: 18 for the two groups with three rows, 0 for Vitality with
  // four. Changing a group's row count means changing its gap too, or its badge leaves the common
  // line.
  out.push_back({"Weapon", kWeapon, 18,
                 {{"DMG", fmt::format("{}", dmg <= 0 ? 0LL : static_cast<long long>(dmg)),
                   fmt::format("Bullet Damage ({:.1f} raw = Base + Boons + Weapon %)", t.bullet_damage), kWeapon},
                  {"AMMO", fmt::format("{}", t.magazine), "Magazine Size", kWeapon},
                  {"RATE", pct(t.fire_rate), "Innate Bonus Fire Rate", kWeapon}},
                 pct(t.weapon_damage_percent), t.weapon});
  out.push_back({"Spirit", kSpirit, 18,
                 {{"CD", pct(t.cooldown_reduction), "Ability Cooldown Reduction", kSpirit},
                  {"RNG", pct(t.ability_range), "Ability Range", kSpirit},
                  {"DUR", pct(t.ability_duration), "Ability Duration", kSpirit}},
                 format_number_trimmed(t.spirit_power), t.spirit});
  out.push_back({"Vitality", kVitality, 0,
                 {{"SPD", fmt::format("{:.1f} m", t.move_speed), "Move Speed", kGold},
                  {"REG", format_number_trimmed(t.health_regen) + " HP", "Health Regen / sec", kVitality},
                  {"SR", pct(t.spirit_resist), "Spirit Armor", kSpirit},
                  {"BR", pct(t.bullet_resist), "Bullet Armor", kVitality}},
                 format_number_trimmed(t.max_health) + " HP", t.vitality});
  return out;
}

// Three rows after a gap of 18 start at 20 and put the badge at 20 + 3 * 20 + 4 = 84; four rows
// without a gap give 0 + 4 * 20 + 4 = 84. The 40-high badge then ends at 124, inside the 138-high
// column.
StatGroupLayout stat_group_layout(const StatGroup& g) {
  constexpr float kSpacing = 2;
  StatGroupLayout l;
  l.first_row_y = g.lead_gap > 0 ? g.lead_gap + kSpacing : 0;
  l.row_step = kStatRowHeight + kSpacing;
  l.badge_y = l.first_row_y + static_cast<float>(g.rows.size()) * l.row_step + 4;
  return l;
}

std::string investment_tooltip(std::string_view slot_name, const SlotInvestment& inv) {
  // An empty threshold stands for the top tier, so it is dereferenced only in the branch that has
  // tested it.
  const std::string next = inv.next_threshold
                               ? fmt::format("Next threshold: {} souls", ui::format_thousands(*inv.next_threshold))
                               : std::string("Max tier reached");
  return fmt::format("{} Investment\nSpent: {} souls (Tier {}/{})\nInvestment Bonus: +{}\n{}", slot_name,
                     ui::format_thousands(inv.souls), inv.tier, kMaxInvestmentTier, format_number_trimmed(inv.bonus),
                     next);
}

// The tier counts lit bars from the bottom: tier 3 lights bars 0, 1 and 2, tier 0 lights none, and
// tier 11 lights all of 0 to 10.
bool investment_bar_lit(size_t bar, const SlotInvestment& inv) { return bar < inv.tier; }

// Fills column by column, so items 0 and 1 stand one above the other and row 1 of column 2 shows
// item 5.
size_t inventory_slot_index(size_t row, size_t column) { return 2 * column + row; }

// The 25 is the five gaps of 5 between six cells. A width of 325 gives 50; 400 would give 62 and
// is capped at 52; 200 would give 29 and is raised to 36, so the row is then wider than the space
// offered.
float inventory_cell_size(float available_width) {
  return std::clamp(std::floor((available_width - 25) / 6), 36.0f, 52.0f);
}

// Stops at 1 and also refuses 0, where the unsigned decrement would wrap round. On false the level
// is unchanged and the caller keeps its memo.
bool lower_boon_level(uint32_t& level) {
  if (level < 2) return false;
  --level;
  return true;
}

bool raise_boon_level(uint32_t& level) {
  if (level >= kMaxBoonLevel) return false;
  ++level;
  return true;
}

// Missing totals count as 0, so the chosen level wins. Right after a step down from 12 to 11 the
// old totals still hold 12, and the label reads 12 until they are recomputed.
std::string boon_level_label(const std::optional<BuildStatTotals>& totals, uint32_t level) {
  return fmt::format("Lv. {}", std::max(totals ? totals->boon_level : 0u, level));
}

std::string to_next_label(uint32_t souls) { return fmt::format("{} TO NEXT", ui::format_thousands(souls)); }
std::string item_value_label(uint32_t souls) { return "$" + ui::format_thousands(souls); }
bool stats_panel_wide(float available_width) { return available_width >= 390; }

namespace {

using namespace builds_draw;

void show_stat_row(const StatRow& row, float width) {
  // PushID reads up to a terminating null, which a string_view does not promise; the labels must
  // stay string literals. The pushed label also keeps the identically named "row" buttons apart.
  ImGui::PushID(row.label.data());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float h = kStatRowHeight;
  // ImGui rejects a zero-sized invisible button, hence the minimum width of 1. The button reserves
  // the space and takes the hover; the texts are painted over it.
  ImGui::InvisibleButton("row", ImVec2(std::max(width, 1.0f), h));
  // Passed through "%s" because the tooltip texts may contain percent signs themselves.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", row.tooltip.c_str());
  // Scales each channel, alpha included, to 85 percent: 200 becomes 170 and 255 becomes 217.
  auto dim = [](uint8_t v) { return static_cast<uint8_t>(std::lround(v * 0.85)); };
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 le = text_size(row.label, 9.5f);
  const ImVec2 ve = text_size(row.value, 13);
  paint_text(dl, ImVec2(at.x, at.y + (h - le.y) * 0.5f), row.label, 9.5f,
             {dim(row.colour.r), dim(row.colour.g), dim(row.colour.b), dim(row.colour.a)});
  paint_text(dl, ImVec2(at.x + le.x + 5, at.y + (h - ve.y) * 0.5f), row.value, 13, kWhite);
  ImGui::PopID();
}

void show_investment_badge(const StatGroup& g) {
  ImGui::PushID(g.slot_name.data());
  ImGui::InvisibleButton("badge", ImVec2(78, kInvestmentBadgeHeight));
  const ImVec2 a = ImGui::GetItemRectMin();
  const float ym = a.y + 20;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 centre(a.x + 22, ym);
  dl->AddCircleFilled(centre, 18, ui::col(with_alpha(g.colour, 28)));
  dl->AddCircle(centre, 18, ui::col(g.colour), 0, 2.2f);
  const float size = g.badge_text.size() <= 4 ? 12.0f : 10.0f;
  centred_text(dl, ImVec2(centre.x, centre.y), ImVec2(centre.x, centre.y), g.badge_text, size, kWhite);
  // Bars are 2.6 high at a step of 3.6, stacked upwards. Bar 0 ends 39.8 below the badge's top and
  // bar 10 begins 1.2 below it, so eleven bars just fill the height of 40.
  for (size_t j = 0; j <= 10; ++j) {
    const float w = investment_bar_is_wide(j) ? 12.0f : 8.0f;
    const float bottom = ym + 19.8f - 3.6f * static_cast<float>(j);
    const bool lit = investment_bar_lit(j, g.investment);
    const ui::Rgba c = !lit ? ui::Rgba{80, 32, 42, 130} : investment_bar_is_wide(j) ? kGold : g.colour;
    dl->AddRectFilled(ImVec2(a.x + 46, bottom - 2.6f), ImVec2(a.x + 46 + w, bottom), ui::col(c), 1);
  }
  // Draw list calls submit no items, so the hover test still refers to the badge button above.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", investment_tooltip(g.slot_name, g.investment).c_str());
  ImGui::PopID();
}

bool small_button(const char* label, const char* hover) {
  ui::ButtonStyle style;
  style.size = 10.5f;
  style.text = kWhite;
  style.fill = {68, 16, 24};
  style.border = {106, 32, 43};
  style.radius = 4;
  style.min_size = ImVec2(18, 18);
  const auto r = ui::styled_button(label, style);
  if (r.hovered) ImGui::SetTooltip("%s", hover);
  return r.clicked;
}

void show_boon_level_control(StatsPanelState& state) {
  // The level is stepped only on a click, and the memo is dropped only if the step succeeded; a
  // click at level 1 costs no recomputation.
  if (small_button("-", "Decrease Boon Level") && lower_boon_level(state.boon_level)) state.memo_dropped = true;
  ImGui::SameLine(0, 5);
  ImGui::AlignTextToFramePadding();
  ui::sized_label(boon_level_label(state.totals, state.boon_level), 11, kWhite);
  ImGui::SameLine(0, 5);
  if (small_button("+", "Increase Boon Level (1-36)") && raise_boon_level(state.boon_level)) state.memo_dropped = true;
}

void show_value_group(StatsPanelState& state, uint32_t total) {
  ui::sized_label(item_value_label(total), 13.5f, {112, 238, 204});
  ImGui::SameLine(0, 5);
  ui::sized_label("ITEM VALUE", 9, {112, 214, 186});
  if (!state.inventory.empty()) {
    ImGui::SameLine(0, 5);
    ui::ButtonStyle style;
    style.size = 10;
    style.text = kMuted;
    style.fill = ui::kBackground;
    style.border = {106, 32, 43};
    style.radius = 4;
    if (ui::styled_button("Clear", style).clicked) {
      state.inventory.clear();
      state.memo_dropped = true;
    }
  }
}

}  // namespace

void show_build_stats_panel(StatsPanelState& state, const BuildsCatalog& catalog, const ui::TextureStore& textures,
                            BuildsEditOutputs& out) {
  // Without totals the panel still draws, from zeros; a zero souls_to_next_boon also hides the "TO
  // NEXT" label.
  const BuildStatTotals t = state.totals.value_or(BuildStatTotals{.weapon = {}, .vitality = {}, .spirit = {}, .boon_level = 0});
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 2));
  // The 12 covers the two gaps of 6 between three columns: a width of 312 gives columns of 100.
  const float column = std::max((ImGui::GetContentRegionAvail().x - 12) / 3, 76.0f);
  const auto groups = stat_groups(t);
  for (size_t i = 0; i < groups.size(); ++i) {
    if (i > 0) ImGui::SameLine(0, 6);
    ImGui::BeginChild(groups[i].slot_name.data(), ImVec2(column, kStatGroupHeight), ImGuiChildFlags_None,
                      ImGuiWindowFlags_NoScrollbar);
    // Placed from the layout, not the style's frame height, so the badges fit and sit level.
    const StatGroupLayout layout = stat_group_layout(groups[i]);
    for (size_t r = 0; r < groups[i].rows.size(); ++r) {
      ImGui::SetCursorPosY(layout.first_row_y + static_cast<float>(r) * layout.row_step);
      show_stat_row(groups[i].rows[r], ImGui::GetContentRegionAvail().x);
    }
    ImGui::SetCursorPosY(layout.badge_y);
    show_investment_badge(groups[i]);
    // ImGui requires EndChild after every BeginChild, whatever that returned, so the result is not
    // tested.
    ImGui::EndChild();
  }
  ui::space(6);
  const float avail = ImGui::GetContentRegionAvail().x;
  if (stats_panel_wide(avail)) {
    show_boon_level_control(state);
    if (t.souls_to_next_boon != 0) {
      ImGui::SameLine(0, 6);
      ui::sized_label(to_next_label(t.souls_to_next_boon), 9.5f, {106, 224, 198});
    }
    ImGui::SameLine(0, 6);
    // Estimates the value group's width, with 60 more as room for the gaps and the Clear button,
    // to push the group to the right edge. The shift is never negative, so a tight row does not
    // move it back over the level control.
    const float want = text_size(item_value_label(t.total_souls), 13.5f).x + text_size("ITEM VALUE", 9).x + 60;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(ImGui::GetContentRegionAvail().x - want, 0.0f));
    show_value_group(state, t.total_souls);
  } else {
    show_boon_level_control(state);
    if (t.souls_to_next_boon != 0) right_aligned_label(to_next_label(t.souls_to_next_boon), 9.5f, {106, 224, 198});
    ui::space(3);
    show_value_group(state, t.total_souls);
  }
  ui::space(6);
  const float c = inventory_cell_size(ImGui::GetContentRegionAvail().x);
  // A click is only noted here and the erase waits until after the loops, since erasing midway
  // would shift the items still to be drawn.
  std::optional<size_t> remove;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (size_t r = 0; r < 2; ++r) {
    if (r == 1) ui::space(5);
    bool first = true;
    for (size_t i = 0; i < 6; ++i) {
      const size_t k = inventory_slot_index(r, i);
      if (!first) ImGui::SameLine(0, 5);
      if (k >= state.inventory.size()) {
        ImGui::Dummy(ImVec2(c, c));
        first = false;
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        dl->AddRectFilled(a, b, ui::col({40, 10, 16, 175}), 4);
        dl->AddRect(a, b, ui::col({106, 32, 43, 120}), 4, 0, 1);
        continue;
      }
      const auto found = catalog.items_by_id.find(state.inventory[k]);
      // An id without a usable catalog entry gets no cell. `first` is left alone, so if column 0
      // is skipped the next cell still begins the row instead of joining the previous line.
      if (found == catalog.items_by_id.end() || found->second >= catalog.items.size()) continue;
      first = false;
      const ShopItem& item = catalog.items[found->second];
      const std::string key = fmt::format("item_{}", item.id);
      const auto tex = textures.find(key);
      // Runs on every frame while the texture is absent, so the same key can be requested
      // repeatedly.
      if (tex == textures.end() && !item.image_url.empty()) out.images.push_back({key, item.image_url});
      // The slot index serves as the ID because it stays unique even when two slots hold the same
      // item.
      ImGui::PushID(static_cast<int>(k));
      ImGui::InvisibleButton("inv", ImVec2(c, c), ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
      ImGui::PopID();
      const bool hovered = ImGui::IsItemHovered();
      if (ImGui::IsItemClicked(ImGuiMouseButton_Left) || ImGui::IsItemClicked(ImGuiMouseButton_Right)) remove = k;
      const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
      const ui::Rgba slot = slot_colour(item.slot);
      dl->AddRectFilled(a, b, ui::col(ui::kBackground), 4);
      if (tex != textures.end())
        dl->AddImage(ui::texture_id(tex->second), ImVec2(a.x + 1.5f, a.y + 1.5f), ImVec2(b.x - 1.5f, b.y - 1.5f));
      dl->AddRect(a, b, ui::col(slot), 4, 0, hovered ? 2.0f : 1.5f);
      dl->AddRectFilled(ImVec2(b.x - 14, a.y + 1), ImVec2(b.x - 1, a.y + 12), ui::col({18, 4, 7, 225}), 2);
      centred_text(dl, ImVec2(b.x - 14, a.y + 1), ImVec2(b.x - 1, a.y + 12), tier_numeral(item.tier), 8.5f, slot);
      if (hovered) {
        ImGui::BeginTooltip();
        show_item_tooltip(item, state.totals);
        ImGui::EndTooltip();
      }
    }
  }
  ImGui::PopStyleVar();
  if (remove && *remove < state.inventory.size()) {
    // Later items move up one slot: removing index 1 of four puts the former item 2 there.
    state.inventory.erase(state.inventory.begin() + static_cast<ptrdiff_t>(*remove));
    state.memo_dropped = true;
  }
}

}  // namespace vv
