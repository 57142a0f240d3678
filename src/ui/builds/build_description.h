#pragma once
// The description panel's decisions: tag slots and the tag chooser, the edited category, and the
// step markers of the ability point order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/builds/catalog/catalog_records.h"
#include "src/builds/proto/hero_build_proto.h"
#include "src/ui/builds/builds_edit_state.h"
#include "src/ui/builds/builds_draw.h"
#include "src/ui/builds/stat_totals.h"

namespace vv {

inline constexpr size_t kTagSlots = 3;

// A click on slot i: the chooser opens there, or closes when it was already open there.
void click_tag_slot(TagPickerState& picker, size_t slot);
// Sets `tags[slot]`, padding with zeros; closes the chooser.
void assign_build_tag(std::vector<uint32_t>& tags, TagPickerState& picker, size_t slot, uint32_t tag_id);
// Removes the slot's entry (later tags move down) when it exists; closes the chooser.
void clear_build_tag(std::vector<uint32_t>& tags, TagPickerState& picker, size_t slot);

enum class TagSlotKind { Empty, Item, Tag, Unknown };
struct TagSlotView {
  TagSlotKind kind = TagSlotKind::Empty;
  uint32_t value = 0;
  std::string text;   // initials of a tag label, "?" otherwise
  std::string hover;  // hover text
};
TagSlotView tag_slot_view(const std::vector<uint32_t>& tags, size_t slot, const BuildsCatalog& catalog);

// The category the panel edits (the last one for a target past the end), none without any.
std::optional<size_t> edited_category_index(size_t target_category, size_t count);
// A "#Citadel_HeroBuilds_" token name becomes its label before it is edited; true when changed.
bool rename_category_token(HeroBuildCategory& category);

// Horizontal distance between step markers: 10..18.
float ability_step_spacing(float available_width, size_t step_count);
struct StepMarker {
  size_t index = 0;  // position of the step in the whole order
  std::string text;  // "◆", "1", "2", "5" or "•"
  bool unlock = false;
  bool operator==(const StepMarker&) const = default;
};
std::vector<StepMarker> ability_step_markers(const HeroBuildAbilityOrder& order, uint32_t ability_id);
// The rows drawn: the hero's first four abilities.
size_t ability_row_count(const HeroCatalogEntry& hero);

}  // namespace vv

namespace vv {

struct DescriptionPanelState {
  std::optional<HeroBuild>& edit_buffer;
  size_t& target_category;
  bool& ability_order_mode;
  TagPickerState& tag_picker;
  const std::optional<BuildStatTotals>& totals;
};
// Name, description, tags, the selected category and the ability point order of the edited
// build; draws nothing without an edit buffer.
void show_build_description(DescriptionPanelState& state, const BuildsCatalog& catalog, const HeroCatalogEntry& hero,
                            const ui::TextureStore& textures, BuildsEditOutputs& out);

}  // namespace vv
