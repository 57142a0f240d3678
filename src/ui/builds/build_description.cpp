#include "src/ui/builds/build_description.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "src/builds/mod/store_ops.h"
#include "src/ui/components/widget_math.h"

namespace vv {

void click_tag_slot(TagPickerState& picker, size_t slot) {
  const bool selected = picker.open && picker.slot == slot;
  picker.open = !selected;
  picker.slot = slot;
}

void assign_build_tag(std::vector<uint32_t>& tags, TagPickerState& picker, size_t slot, uint32_t tag_id) {
  while (tags.size() <= slot) tags.push_back(0);
  tags[slot] = tag_id;
  picker.open = false;
}

void clear_build_tag(std::vector<uint32_t>& tags, TagPickerState& picker, size_t slot) {
  if (slot < tags.size()) tags.erase(tags.begin() + static_cast<ptrdiff_t>(slot));
  picker.open = false;
}

TagSlotView tag_slot_view(const std::vector<uint32_t>& tags, size_t slot, const BuildsCatalog& catalog) {
  TagSlotView out;
  out.value = slot < tags.size() ? tags[slot] : 0;
  if (out.value == 0) {
    out.text = "?";
    out.hover = "Click to assign build tag";
    return out;
  }
  if (const auto it = catalog.items_by_id.find(out.value); it != catalog.items_by_id.end() && it->second < catalog.items.size()) {
    out.kind = TagSlotKind::Item;
    out.hover = fmt::format("Tag: {} (click to change)", catalog.items[it->second].name);
    return out;
  }
  if (const auto it = catalog.tags_by_id.find(out.value); it != catalog.tags_by_id.end() && it->second < catalog.tags.size()) {
    out.kind = TagSlotKind::Tag;
    out.text = ui::item_initials(catalog.tags[it->second].label);
    out.hover = fmt::format("Tag: {} (click to change)", catalog.tags[it->second].label);
    return out;
  }
  out.kind = TagSlotKind::Unknown;
  out.text = "?";
  out.hover = fmt::format("Tag ID {} (click to change)", out.value);
  return out;
}

std::optional<size_t> edited_category_index(size_t target_category, size_t count) {
  if (count == 0) return std::nullopt;
  return std::min(target_category, count - 1);
}

bool rename_category_token(HeroBuildCategory& category) {
  static constexpr std::string_view kToken = "#Citadel_HeroBuilds_";
  if (category.name.size() <= 19 || !category.name.starts_with(kToken)) return false;
  std::string label = build_category_label(category.name);
  if (label == category.name) return false;
  category.name = std::move(label);
  return true;
}

float ability_step_spacing(float available_width, size_t step_count) {
  return std::clamp((available_width - 34) / static_cast<float>(std::max<size_t>(step_count, 12)), 10.0f, 18.0f);
}

std::vector<StepMarker> ability_step_markers(const HeroBuildAbilityOrder& order, uint32_t ability_id) {
  std::vector<StepMarker> out;
  for (size_t j = 0; j < order.steps.size(); ++j) {
    const HeroBuildAbilityStep& s = order.steps[j];
    if (s.ability_id != ability_id) continue;
    StepMarker m{j, "", s.step_kind == 2};
    if (m.unlock) m.text = "◆";
    else {
      const long cost = std::labs(static_cast<long>(s.point_delta));
      m.text = cost == 1 ? "1" : cost == 2 ? "2" : cost == 5 ? "5" : "•";
    }
    out.push_back(std::move(m));
  }
  return out;
}

size_t ability_row_count(const HeroCatalogEntry& hero) { return std::min<size_t>(hero.abilities.size(), 4); }

}  // namespace vv
