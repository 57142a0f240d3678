#pragma once
// The "DEADLOCK CONFIG PRESETS" section: one card per preset, Default, Competitive, Stats.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/config_manager/mode_in_place.h"
#include "src/config_manager/settings.h"
#include "src/ui/components/panel_widgets.h"

namespace vv::ui {

inline constexpr std::string_view kPresetsTitle = "DEADLOCK CONFIG PRESETS";
inline constexpr std::string_view kPresetsSubtitle =
    "Choose which graphics, Trimcore, and telemetry bridge files Veltrane Vada mounts.";

inline constexpr std::array<ConfigMode, 3> kPresetCardModes = {ConfigMode::Default, ConfigMode::Competitive,
                                                               ConfigMode::Stats};

// "ACTIVE", "SELECTED", or "NOT IN PLACE" on the applied mode that the game folder no longer holds.
enum class PresetBadge { None, Active, Selected, Undone };

struct PresetCardModel {
  ConfigMode mode = ConfigMode::Stats;
  std::string_view title;
  std::string_view description;
  std::vector<std::string_view> chips;
  bool chosen = false;  // gold frame, selected title
  PresetBadge badge = PresetBadge::None;  // "ACTIVE" on the applied mode wins over "SELECTED"
  std::string_view undone;  // on the applied mode no longer in place: why, and what to do
  bool operator==(const PresetCardModel&) const = default;
};

// `applied`: the Deadlock folder's mode; none when no preset was applied there. `check`: whether
// the folder still holds it (none: not looked at).
PresetCardModel preset_card_model(ConfigMode mode, ConfigMode chosen, std::optional<ConfigMode> applied,
                                  bool hit_sound_pack, const ModeInPlace* check = nullptr);

// The Settings header's mode badge: "COMPETITIVE", or "COMPETITIVE NOT IN PLACE" when the game
// folder no longer holds it; "NO PRESET" without one.
std::string folder_mode_badge_text(std::optional<ConfigMode> mode, const ModeInPlace* check);
bool folder_mode_undone(std::optional<ConfigMode> mode, const ModeInPlace* check);

// The card's contents: title row with its badge, description, chips. A click on the title
// chooses the mode; true when that changed the choice.
// `width` 0 takes the available width.
bool draw_preset_card_content(const PresetCardModel& card, ConfigMode& chosen, float width = 0.0f);

// Header and the three cards; a click on a card or its title chooses its mode. True when the
// choice changed.
bool draw_config_preset_cards(ConfigMode& chosen, std::optional<ConfigMode> applied, bool hit_sound_pack,
                              const ModeInPlace* check = nullptr);

}  // namespace vv::ui
