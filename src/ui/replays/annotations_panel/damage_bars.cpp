/*
 * Draws the damage rows, hero card and source rows of the side panel with ImGui, along with the
 * colours, names and number texts they share. The functions keep no state between frames: callers
 * pass in the figures and marks, and stats_hero_rows hands back what was hovered or clicked for
 * the caller to act on. Shapes go straight to the window's draw list, which does not move the
 * layout cursor, so invisible buttons or dummies reserve the space beneath them.
 */
#include "src/ui/replays/annotations_panel/damage_bars.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "src/ui/components/fonts.h"
#include "src/ui/components/widget_math.h"
#include "src/ui/replays/hud/breakdown_list.h"
#include "src/ui/replays/annotations_panel/panel.h"
#include "src/ui/replays/viewport_overlay/overlay_rules.h"

namespace vv {

// Any team but 2 counts as Sapphire, here and in team_name, so an unset team of 0 does too.
ui::Rgba team_colour(uint8_t team) { return team == 2 ? ui::Rgba{245, 166, 35} : ui::Rgba{76, 154, 255}; }
std::string team_name(uint8_t team) { return team == 2 ? "Amber" : "Sapphire"; }
std::string hero_damage_text(uint32_t damage) { return fmt::format("{} hero dmg", ui::format_thousands(damage)); }

// With x0 = 0, x1 = 202 and 50 of 200 damage, f is 0.25 and the bar runs from x = 1 to 51. One
// damage of 200 would be 1 long and is raised to 3 so that it stays visible. The zero check on
// largest also guards the division.
std::optional<ShareBarRect> stats_share_bar(float x0, float x1, float y1, uint32_t damage, uint32_t largest) {
  if (largest == 0 || damage == 0) return std::nullopt;
  const float f = std::min(static_cast<float>(static_cast<double>(damage) / static_cast<double>(largest)), 1.0f);
  if (!(f > 0.0f)) return std::nullopt;
  return ShareBarRect{x0 + 1.0f, y1 - 3.0f, x0 + 1.0f + std::max((x1 - x0 - 2.0f) * f, 3.0f), y1 - 1.0f};
}

}  // namespace vv

namespace vv::ui {
namespace {



// Looks the texture up as "hero_<id>". A hero without one gets a plain filled square of the same
// size, so the row keeps its layout; radius rounds only that fallback.
void portrait(ImDrawList* dl, const TextureStore& textures, uint32_t hero_id, ImVec2 min, float side, float radius) {
  const ImVec2 max(min.x + side, min.y + side);
  if (const auto it = textures.find(fmt::format("hero_{}", hero_id)); it != textures.end())
    dl->AddImage(texture_id(it->second), min, max);
  else
    dl->AddRectFilled(min, max, col(kBackground), radius);
}

}  // namespace

StatsRowsResult stats_hero_rows(const std::vector<StatsHeroRow>& rows, uint32_t largest, SlotMark chart_hover,
                                SlotMark remembered, const TextureStore& textures) {
  StatsRowsResult out;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (const StatsHeroRow& row : rows) {
    const float w = std::max(ImGui::GetContentRegionAvail().x, 120.0f);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // The buttons all share one label, so the slot tells their ids apart; two rows with the same
    // slot would clash.
    ImGui::PushID(row.slot);
    const bool clicked = ImGui::InvisibleButton("##stats_row", ImVec2(w, 26.0f));
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    const float x0 = min.x, y0 = min.y, x1 = min.x + w, y1 = min.y + 26.0f, cy = (y0 + y1) * 0.5f;
    // A row lights up when its line is hovered in the chart or when it is the remembered one. The
    // row under the mouse is lit as well, in the same frame, because its button is handled before
    // anything is drawn.
    const bool marked = (chart_hover.set && chart_hover.slot == row.slot) || (remembered.set && remembered.slot == row.slot);
    if (hovered) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      out.hovered = SlotMark{true, row.slot};
    }
    if (clicked) out.clicked = SlotMark{true, row.slot};
    const Rgba c = slot_palette(row.slot);
    dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), col(marked || hovered ? Rgba{c.r, c.g, c.b, 28} : kSecondaryFill),
                      4.0f);
    dl->AddRect(ImVec2(x0 + 0.5f, y0 + 0.5f), ImVec2(x1 - 0.5f, y1 - 0.5f), col(marked ? c : kDarkRedBorder), 4.0f, 0,
                1.0f);
    if (const auto bar = stats_share_bar(x0, x1, y1, row.damage, largest))
      dl->AddRectFilled(ImVec2(bar->min_x, bar->min_y), ImVec2(bar->max_x, bar->max_y), col(c), 1.0f);
    dl->AddRectFilled(ImVec2(x0 + 6.0f, cy - 6.0f), ImVec2(x0 + 9.5f, cy + 6.0f), col(c), 1.0f);
    const ImVec2 icon(x0 + 13.0f, cy - 9.0f);
    portrait(dl, textures, row.hero_id, icon, 18.0f, 3.0f);
    // The half-point inset centres the 1-thick outline inside the 18 by 18 icon instead of
    // straddling its edge.
    dl->AddRect(ImVec2(icon.x + 0.5f, icon.y + 0.5f), ImVec2(icon.x + 17.5f, icon.y + 17.5f), col(team_colour(row.team)),
                3.0f, 0, 1.0f);
    const std::string name = truncate_with_ellipsis(row.name, 16);
    const ImVec2 ne = text_extent(name, 11.0f);
    dl->AddText(ImGui::GetFont(), 11.0f, ImVec2(x0 + 37.0f, cy - ne.y * 0.5f), col(kWhite), name.data(),
                name.data() + name.size());
    const std::string dmg = ui::format_thousands(row.damage);
    ImFont* mono = monospace_font();
    // Measured first so that the number can end 7 points from the right edge, whatever its length.
    const ImVec2 de = mono->CalcTextSizeA(10.5f, FLT_MAX, 0.0f, dmg.data(), dmg.data() + dmg.size());
    dl->AddText(mono, 10.5f, ImVec2(x1 - 7.0f - de.x, cy - de.y * 0.5f), col(kWhite), dmg.data(), dmg.data() + dmg.size());
    space(3.0f);
  }
  return out;
}

void hero_damage_card(const TextureStore& textures, uint32_t hero_id, const std::string& name, const std::string& team,
                      Rgba team_col, uint32_t damage) {
  const ImVec2 min = ImGui::GetCursorScreenPos();
  portrait(ImGui::GetWindowDrawList(), textures, hero_id, min, 28.0f, 4.0f);
  // Reserves the portrait's square in the layout, so that SameLine puts the text group beside it.
  ImGui::Dummy(ImVec2(28.0f, 28.0f));
  ImGui::SameLine(0.0f, 8.0f);
  ImGui::BeginGroup();
  sized_label(name, 13.0f, kWhite);
  sized_label(team, 10.0f, team_col);
  ImGui::SameLine(0.0f, 4.0f);
  sized_label("\u00b7", 10.0f, kMutedText);
  ImGui::SameLine(0.0f, 4.0f);
  sized_label(hero_damage_text(damage), 10.5f, kGold);
  ImGui::EndGroup();
}

void hero_damage_source_rows(const std::vector<DamageSourceRow>& sources, uint32_t total, uint32_t hero_id,
                             const std::map<uint32_t, ItemAsset>& items, const BuildsCatalog* catalog,
                             const TextureStore& textures) {
  for (const DamageSourceRow& e : sources) {
    hud::damage_sources_summary(e, total, hero_id, items, catalog, textures);
    space(3.0f);
  }
}

void hero_damage_empty_note() { sized_label("No hero damage recorded in this time window.", 11.5f, kMutedText); }

void damage_window_row(float width, float height, const std::function<void()>& buttons) {
  const ImVec2 min = ImGui::GetCursorScreenPos();
  // The selector is kWindowSelectorHeight tall; it sits in the middle of the region.
  ImGui::SetCursorScreenPos(ImVec2(min.x, min.y + std::max(0.0f, (height - kWindowSelectorHeight) * 0.5f)));
  ImGui::BeginGroup();
  buttons();
  ImGui::EndGroup();
  // Going back to the corner and reserving the whole region makes the layout advance by exactly
  // width × height, whatever the buttons took up. In a region 40 high the selector starts 7 down;
  // in one 26 high or less it starts at the top.
  ImGui::SetCursorScreenPos(min);
  ImGui::Dummy(ImVec2(width, height));
}

}  // namespace vv::ui
