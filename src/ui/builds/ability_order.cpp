/*
 * Edits, queries and draws the order in which a hero's abilities are levelled. The order is one
 * flat list of steps, and an ability's level is stored nowhere: it is the number of steps that
 * name it. That count picks the next step to append, the highlighted ability and the lit pips. The
 * drawing functions only read the build and report a click through `clicked`, leaving the order
 * unchanged.
 */
#include "src/ui/builds/ability_order.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "src/core/text.h"
#include "src/ui/builds/build_tooltips.h"

namespace vv {

size_t ability_step_count(const HeroBuildAbilityOrder& order, uint32_t ability_id) {
  return static_cast<size_t>(std::count_if(order.steps.begin(), order.steps.end(),
                                           [&](const HeroBuildAbilityStep& s) { return s.ability_id == ability_id; }));
}

std::optional<std::string> add_ability_point(std::optional<HeroBuild>& edit_buffer, uint32_t ability_id) {
  if (!edit_buffer) return "Not in edit mode.";
  HeroBuildAbilityOrder& order = edit_buffer->details.ability_order;
  const size_t n = ability_step_count(order, ability_id);
  // This test also keeps `n` inside the delta table below.
  if (n >= kStepsPerAbility) return "This ability is already unlocked and upgraded to Tier 3 (MAX).";
  static constexpr int32_t kDeltas[kStepsPerAbility] = {-1, -1, -2, -5};
  HeroBuildAbilityStep step;
  step.ability_id = ability_id;
  // The count so far selects the new step. The first is kind 2 with delta -1; the next three are
  // kind 1 with -1, -2 and -5. An ability that already has two steps therefore gets kind 1 and
  // delta -2.
  step.step_kind = n == 0 ? 2 : 1;
  step.point_delta = kDeltas[n];
  order.steps.push_back(std::move(step));
  order.present = true;
  return std::nullopt;
}

std::optional<uint32_t> highlighted_ability(const HeroCatalogEntry& hero, const HeroBuild* shown, bool editing,
                                            bool ability_order_mode) {
  if (ability_order_mode && editing) {
    // Abilities are taken in the hero's own order, so the first stays highlighted until it has
    // four steps and then the second takes over. Without a build, the first ability is returned.
    for (const HeroAbility& a : hero.abilities) {
      if (shown == nullptr || ability_step_count(shown->details.ability_order, a.id) < kStepsPerAbility) return a.id;
    }
    return std::nullopt;
  }
  if (shown == nullptr || shown->details.ability_order.steps.empty()) return std::nullopt;
  return shown->details.ability_order.steps.front().ability_id;
}

std::string_view ability_order_banner(bool has_highlight) {
  return has_highlight ? "Ability Order Mode Active: click [1-4] to append Unlock / 1 / 2 / 5"
                       : "Ability Order Complete (16 / 16 steps) — Undo or Clear on left to adjust";
}

float ability_bar_lead_gap(float available_width, size_t count) {
  // Four cards take 272, so a width of 400 leaves a gap of 64 on the left, while a width of 200 is
  // too narrow and gives 0 rather than a negative gap.
  const float gap = std::max((available_width - 68.0f * static_cast<float>(count)) / 2.0f, 0.0f);
  return std::round(gap * 32.0f) / 32.0f;
}

size_t lit_pips(size_t level) { return std::min(level, kStepsPerAbility); }

std::optional<size_t> qa_hover_skill_card(std::optional<std::string_view> value) {
  if (!value || find_utf8_fault(*value)) return std::nullopt;
  const auto n = parse_unsigned_decimal(*value);
  // Zero is refused because cards count from 1. Numbers above the cards actually drawn pass, but
  // match none of them in the bar.
  if (!n || *n == 0 || *n > 64) return std::nullopt;
  return static_cast<size_t>(*n);
}

using namespace builds_draw;

void show_ability_level_header(size_t index, size_t level) {
  ui::sized_label(fmt::format("[{}]", index + 1), 9.5f, kMuted);
  ImGui::SameLine(0, 3);
  const size_t lit = lit_pips(level);
  for (size_t p = 0; p < kStepsPerAbility; ++p) {
    if (p > 0) ImGui::SameLine(0, 3);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Shapes added to the draw list take no layout space, so the dummy reserves the room for the
    // pip.
    ImGui::Dummy(ImVec2(6, 6));
    // At level 2 the first pip is violet for the unlock, the second gold, and the last two dim.
    const ui::Rgba c = p >= lit ? ui::Rgba{88, 32, 42, 140} : p == 0 ? ui::Rgba{206, 147, 255} : kGold;
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + 3, at.y + 5), 2.8f, ui::col(c));
  }
}

namespace {

void show_ability_card(const HeroAbility& ability, size_t index, size_t steps, bool highlighted, bool mode,
                       const ui::TextureStore& textures, std::optional<uint32_t>& clicked,
                       const std::optional<BuildStatTotals>& totals, bool qa_preview) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 2));
  // Each card's button has the same name, so the index keeps their ImGui ids apart.
  ImGui::PushID(static_cast<int>(index));
  ImGui::InvisibleButton("ability_card", ImVec2(40, 40));
  // Hover queries answer for the item submitted last, so the result is stored right after the
  // button and reused below.
  const bool hovered = ImGui::IsItemHovered();
  if (hovered && mode) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(a, b, ui::col(ui::kBackground), 20);
  if (const auto tex = textures.find(fmt::format("ability_{}", ability.id)); tex != textures.end())
    dl->AddImage(ui::texture_id(tex->second), ImVec2(a.x + 3, a.y + 3), ImVec2(b.x - 3, b.y - 3));
  const ImVec2 centre((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
  // In order mode the hover colour wins over the highlight colour, though a highlighted ring keeps
  // its thicker line.
  const ui::Rgba ring = hovered && mode ? kGold : highlighted ? ui::Rgba{76, 152, 238} : ui::Rgba{153, 51, 66};
  dl->AddCircle(centre, 20, ui::col(ring), 0, highlighted ? 2.2f : 1.2f);
  if (mode && highlighted) {
    const ImVec2 bmin(centre.x - 33, a.y + 4 - 6.5f), bmax(centre.x + 33, a.y + 4 + 6.5f);
    dl->AddRectFilled(bmin, bmax, ui::col({76, 152, 238}), 3);
    centred_text(dl, bmin, bmax, "RECOMMENDED", 7.5f, kWhite);
  }
  if (mode && ImGui::IsItemClicked(ImGuiMouseButton_Left)) clicked = ability.id;
  if (hovered) {
    ImGui::BeginTooltip();
    show_ability_tooltip(ability, index + 1, steps, totals);
    ImGui::EndTooltip();
  }
  if (qa_preview) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // Rounds to 1/32, the same grid as the lead gap.
    auto q = [](float v) { return std::round(v * 32.0f) / 32.0f; };
    const float left = q(vp->Pos.x), top = q(vp->Pos.y), right = q(vp->Pos.x + vp->Size.x);
    // std::clamp needs its lower bound not to exceed the upper one. In a viewport 300 wide at 0,
    // `right - 356` is -56, so the inner max raises the upper bound to 8 and the window sits at 8.
    const float x = std::clamp(centre.x - 170, left + 8, std::max(left + 8, right - 356));
    const float y = std::max(top + 60, a.y - 10);
    ImGui::SetNextWindowPos(ImVec2(x, y));
    // Taking no input or focus, this window cannot steal the hover or clicks meant for the cards
    // beneath it.
    ImGui::Begin("qa_hover_skill_preview", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoInputs);
    show_ability_tooltip(ability, index + 1, steps, totals);
    ImGui::End();
  }
  show_ability_level_header(index, steps);
  ImGui::PopID();
  ImGui::PopStyleVar();
}

}  // namespace

void show_ability_bar(const HeroCatalogEntry& hero, const HeroBuild* shown, std::optional<uint32_t> highlighted,
                      bool ability_order_mode, const ui::TextureStore& textures, std::optional<uint32_t>& clicked,
                      const std::optional<BuildStatTotals>& totals, std::optional<size_t> qa_preview) {
  const float gap = ability_bar_lead_gap(ImGui::GetContentRegionAvail().x, hero.abilities.size());
  // Takes up the lead gap; the first card then follows on the same line with no spacing of its
  // own.
  ImGui::Dummy(ImVec2(gap, 1));
  for (size_t i = 0; i < std::min<size_t>(hero.abilities.size(), 4); ++i) {
    const HeroAbility& ability = hero.abilities[i];
    ImGui::SameLine(0, i == 0 ? 0 : 12);
    ImGui::BeginGroup();
    const size_t steps = shown ? ability_step_count(shown->details.ability_order, ability.id) : 0;
    // An empty highlight compares unequal to each id, so no card is ringed; the preview number is
    // matched against the 1-based position.
    show_ability_card(ability, i, steps, highlighted == ability.id, ability_order_mode, textures, clicked, totals,
                      qa_preview == i + 1);
    ImGui::EndGroup();
  }
  if (ability_order_mode) {
    ImGui::SameLine(0, 8);
    ui::sized_label(ability_order_banner(highlighted.has_value()), 11, kGold);
  }
}

}  // namespace vv
