#pragma once
// A build's ability upgrade order: unlock, then upgrades costing 1, 2 and 5 points per ability.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/builds/catalog/catalog_records.h"
#include "src/builds/proto/hero_build_proto.h"
#include "src/ui/builds/builds_draw.h"
#include "src/ui/builds/stat_totals.h"

namespace vv {

inline constexpr size_t kStepsPerAbility = 4;

// Steps of `order` that name `ability_id`.
size_t ability_step_count(const HeroBuildAbilityOrder& order, uint32_t ability_id);

// Appends the next step of `ability_id` to the edited build's order; a message says why not.
std::optional<std::string> add_ability_point(std::optional<HeroBuild>& edit_buffer, uint32_t ability_id);

// The ability the bar rings: in order mode while editing the next one to level (none once all
// have four steps), otherwise the ability of the order's first step.
std::optional<uint32_t> highlighted_ability(const HeroCatalogEntry& hero, const HeroBuild* shown, bool editing,
                                            bool ability_order_mode);

// The banner under the bar in order mode.
std::string_view ability_order_banner(bool has_highlight);

// Left gap that centres `count` 68-wide cards, to the nearest 1/32.
float ability_bar_lead_gap(float available_width, size_t count);

// Pips lit under a card with `level` steps: 0..4.
size_t lit_pips(size_t level);

// The card (1-based) the automated run previews: digits with one optional leading "+".
std::optional<size_t> qa_hover_skill_card(std::optional<std::string_view> value);

}  // namespace vv

namespace vv {

// The four ability cards with pips, highlight and, in order mode, the banner; a click in order
// mode writes the ability id into `clicked`. `qa_preview` (1-based) shows that card's tooltip
// without hovering.
void show_ability_bar(const HeroCatalogEntry& hero, const HeroBuild* shown, std::optional<uint32_t> highlighted,
                      bool ability_order_mode, const ui::TextureStore& textures, std::optional<uint32_t>& clicked,
                      const std::optional<BuildStatTotals>& totals, std::optional<size_t> qa_preview);
// "[n]" and four pips.
void show_ability_level_header(size_t index, size_t level);

}  // namespace vv
