#pragma once
// Tool installation results and the update check's answer, applied to the Settings window's
// state, and the located tools they carry. The hideout scene a found tool starts is the window's.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/protocol/tool_events.h"
#include "src/records/update_feed.h"
#include "src/ui/components/feature_ports.h"
#include "src/ui/settings/settings_state.h"

namespace vv {

// The tools as last detected or installed.
struct LocatedTools {
  std::optional<std::filesystem::path> s2v_cli_location;
  std::optional<std::filesystem::path> blender_location;
};

// The message, then " ({p}%)" with p = the fraction × 100 clamped to 0..100, no decimals.
std::string install_progress_text(std::string_view message, std::optional<float> fraction);

// The release's (major, minor, patch) is above the program's own version.
bool release_is_newer(std::string_view version);

// The install status line with its percentage.
void apply_result(SettingsState& settings, tool_events::InstallProgress& event);
// The install status ends with a success line.
void apply_result(SettingsState& settings, const tool_events::ToolsInstalled& event);
// The failure text becomes the Settings window's failure line.
void apply_result(SettingsState& settings, tool_events::InstallFailed& event);
// The update status and, for a manual check or a newer release, the Settings line; a newer
// release goes to `available_update`.
void apply_result(SettingsState& settings, tool_events::UpdateCheck& event);

// The tool events, as the window routes them: the located tools beside the Settings window's
// state. A found (or installed) Source2Viewer-CLI asks for the hideout scene.
template <class E>
inline constexpr bool is_tool_event_v =
    is_one_of_v<E, tool_events::ToolsDetected, tool_events::InstallProgress, tool_events::ToolsInstalled,
                tool_events::InstallFailed, tool_events::UpdateCheck>;
FollowUps handle(SettingsState& settings, FeaturePorts& ports, LocatedTools& tools, tool_events::ToolsDetected& event);
FollowUps handle(SettingsState& settings, FeaturePorts& ports, LocatedTools& tools, tool_events::InstallProgress& event);
FollowUps handle(SettingsState& settings, FeaturePorts& ports, LocatedTools& tools, tool_events::ToolsInstalled& event);
FollowUps handle(SettingsState& settings, FeaturePorts& ports, LocatedTools& tools, tool_events::InstallFailed& event);
FollowUps handle(SettingsState& settings, FeaturePorts& ports, LocatedTools& tools, tool_events::UpdateCheck& event);

}  // namespace vv
