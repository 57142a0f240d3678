#pragma once
// Tool installation results and the update check's answer, applied to the Settings window's
// state by the result pump. The located tools themselves and the hideout scene they start are
// the pump's.
#include <optional>
#include <string>
#include <string_view>

#include "src/protocol/tool_events.h"
#include "src/records/update_feed.h"
#include "src/ui/settings/settings_state.h"

namespace vv {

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
void apply_result(SettingsState& settings, std::optional<UpdateFeedInfo>& available_update,
                  tool_events::UpdateCheck& event);

}  // namespace vv
