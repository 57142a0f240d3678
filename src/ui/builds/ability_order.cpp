#include "src/ui/builds/ability_order.h"

#include <algorithm>
#include <cmath>

#include "src/core/text.h"

namespace vv {

size_t ability_step_count(const HeroBuildAbilityOrder& order, uint32_t ability_id) {
  return static_cast<size_t>(std::count_if(order.steps.begin(), order.steps.end(),
                                           [&](const HeroBuildAbilityStep& s) { return s.ability_id == ability_id; }));
}

std::optional<std::string> add_ability_point(std::optional<HeroBuild>& edit_buffer, uint32_t ability_id) {
  if (!edit_buffer) return "Not in edit mode.";
  HeroBuildAbilityOrder& order = edit_buffer->details.ability_order;
  const size_t n = ability_step_count(order, ability_id);
  if (n >= kStepsPerAbility) return "This ability is already unlocked and upgraded to Tier 3 (MAX).";
  static constexpr int32_t kDeltas[kStepsPerAbility] = {-1, -1, -2, -5};
  HeroBuildAbilityStep step;
  step.ability_id = ability_id;
  step.step_kind = n == 0 ? 2 : 1;
  step.point_delta = kDeltas[n];
  order.steps.push_back(std::move(step));
  order.present = true;
  return std::nullopt;
}

std::optional<uint32_t> highlighted_ability(const HeroCatalogEntry& hero, const HeroBuild* shown, bool editing,
                                            bool ability_order_mode) {
  if (ability_order_mode && editing) {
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
  const float gap = std::max((available_width - 68.0f * static_cast<float>(count)) / 2.0f, 0.0f);
  return std::round(gap * 32.0f) / 32.0f;
}

size_t lit_pips(size_t level) { return std::min(level, kStepsPerAbility); }

std::optional<size_t> qa_hover_skill_card(std::optional<std::string_view> value) {
  if (!value || find_utf8_fault(*value)) return std::nullopt;
  const auto n = parse_unsigned_decimal(*value);
  if (!n || *n == 0 || *n > 64) return std::nullopt;
  return static_cast<size_t>(*n);
}

}  // namespace vv
