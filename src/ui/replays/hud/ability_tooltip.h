#pragma once
// The ability card shown while the pointer rests on an ability slot of the HUD: title and state,
// cooldown and charges, rank-up times, description and tier upgrades.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/builds/catalog/catalog_records.h"
#include "src/replays/analytics/replay_timeline.h"
#include "src/replays/analytics/slot_queries.h"
#include "src/ui/components/colors.h"

namespace vv::ui::hud {

struct TooltipUpgrade {
  std::string label;  // "T{} · ◆{} ✓" or "T{} · ◆{}"
  bool unlocked = false;
  std::vector<std::string> benefits;
  bool operator==(const TooltipUpgrade&) const = default;
};
struct AbilityTooltipContent {
  std::string title, status;
  Rgba status_color{};
  std::optional<std::string> state_line;    // "Cooldown: {:.1f}s  ·  Charges: {}"
  std::optional<std::string> rank_line;     // "Ranked up at: {}"
  std::optional<std::string> description;
  std::vector<TooltipUpgrade> upgrades;
  bool operator==(const AbilityTooltipContent&) const = default;
};
// Everything the ability bar computed for one slot.
struct AbilitySlotValues {
  std::string title, status;
  uint8_t rank = 0;
  uint8_t tier = 0;  // min(max(rank - 1, 0), 3)
  bool on_cd = false;
  float cooldown = 0;
  int16_t charges = 0;
  const AbilityDetail* entry = nullptr;
  const HeroAbility* ability = nullptr;
};
AbilityTooltipContent ability_tooltip_content(const AbilitySlotValues& v, const ReplayTimeline& timeline);
// The tooltip's content in the current tooltip window, 320 points wide.
void ability_tooltip(const AbilityTooltipContent& content);

}  // namespace vv::ui::hud
