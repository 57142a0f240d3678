#pragma once
// Tool installation and detection results, and the update check's answer, applied to the state.
#include <optional>
#include <string>
#include <string_view>

#include "src/main/app_state.h"
#include "src/platform/gui_context.h"

namespace vv {

// The message, then " ({p}%)" with p = the fraction × 100 clamped to 0..100, no decimals.
std::string install_progress_text(std::string_view message, std::optional<float> fraction);

// The release's (major, minor, patch) is above the program's own version.
bool release_is_newer(std::string_view version);

// The located tools; a found Source2Viewer-CLI starts the hideout scene when its stage is idle.
void apply_result(AppState& state, platform::GuiContext& gui, tool_events::ToolsDetected& event);
// The install status line with its percentage.
void apply_result(AppState& state, platform::GuiContext& gui, tool_events::InstallProgress& event);
// The installed tools and a success line; starts the hideout scene when its stage is idle.
void apply_result(AppState& state, platform::GuiContext& gui, tool_events::ToolsInstalled& event);
// The failure text becomes the Settings window's failure line.
void apply_result(AppState& state, platform::GuiContext& gui, tool_events::InstallFailed& event);
// The update status and, for a manual check or a newer release, the Settings line.
void apply_result(AppState& state, platform::GuiContext& gui, tool_events::UpdateCheck& event);

}  // namespace vv
