#pragma once
// The "DEADLOCK CONFIG PRESETS" section: one card per preset, Default, Competitive, Stats.
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "src/config_manager/settings.h"
#include "src/ui/components/panel_widgets.h"

namespace vv::ui {

inline constexpr std::string_view kPresetsTitle = "DEADLOCK CONFIG PRESETS";
inline constexpr std::string_view kPresetsSubtitle =
    "Choose which graphics, Trimcore, and telemetry bridge files Veltrane Vada mounts.";

inline constexpr std::array<ConfigMode, 3> kPresetCardModes = {ConfigMode::Default, ConfigMode::Competitive,
                                                               ConfigMode::Stats};

enum class PresetBadge { None, Active, Selected };

struct PresetCardModel {
  ConfigMode mode = ConfigMode::Stats;
  std::string_view title;
  std::string_view description;
  std::vector<std::string_view> chips;
  bool chosen = false;  // gold frame, selected title
  PresetBadge badge = PresetBadge::None;  // "ACTIVE" on the applied mode wins over "SELECTED"
  bool operator==(const PresetCardModel&) const = default;
};

// `applied`: the Deadlock folder's mode; none when no preset was applied there.
PresetCardModel preset_card_model(ConfigMode mode, ConfigMode chosen, std::optional<ConfigMode> applied,
                                  bool hit_sound_pack);

// The card's contents: title row with its badge, description, chips. A click on the title
// chooses the mode; true when that changed the choice.
// `width` 0 takes the available width.
bool draw_preset_card_content(const PresetCardModel& card, ConfigMode& chosen, float width = 0.0f);

// Header and the three cards; a click on a card or its title chooses its mode. True when the
// choice changed.
bool draw_config_preset_cards(ConfigMode& chosen, std::optional<ConfigMode> applied, bool hit_sound_pack);

}  // namespace vv::ui
