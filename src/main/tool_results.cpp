/*
 * Writes the outcome of tool detection, tool installation and update checks into the application
 * state, with one overload per event type. During an installation the progress events fill a
 * status line, and the success or failure event clears it and leaves a final message. In those
 * messages 1 marks a success and 0 a failure. Several overloads move strings and paths out of the
 * event, so it is spent after the call.
 */
#include "src/main/tool_results.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "src/core/text.h"
#include "src/core/version.h"
#include "src/main/pump_seams.h"
#include "src/ui/settings/settings_window_model.h"
#include "src/ui/shell/shell_logic.h"

namespace vv {
namespace {

std::string up_to_date_text() { return fmt::format("Up to date (v{})", kAppVersion); }

// A newly found or installed Source2Viewer-CLI starts the hideout scene when its stage is idle.
void start_scene_if_idle(AppState& state) {
  // A stage that is already loaded or on its way is left alone, so repeated events do not start a
  // second load.
  if (!state.showcase.showcase_stage_loaded && !state.showcase.showcase_stage_loading) start_hideout_scene_load(state);
}

}  // namespace

std::string install_progress_text(std::string_view message, std::optional<float> fraction) {
  if (!fraction) return std::string(message);
  float p = *fraction * 100.0f;
  // NaN is tested first because std::clamp would hand it back unchanged. A fraction of 0.456
  // prints as 46%, and 1.5 is held at 100%.
  p = std::isnan(p) ? 0.0f : std::clamp(p, 0.0f, 100.0f);
  return fmt::format("{} ({:.0f}%)", message, p);
}

bool release_is_newer(std::string_view version) {
  // Compares part by part, so 1.10.0 ranks above 1.9.0, which a plain text comparison would
  // reverse. An equal version is not newer.
  return ui::parse_version_triple(version) > ui::parse_version_triple(kAppVersion);
}

void apply_result(AppState& state, platform::GuiContext&, tool_events::ToolsDetected& event) {
  state.s2v_cli_location = std::move(event.s2v_cli_path);
  state.blender_location = std::move(event.blender_path);
  if (state.s2v_cli_location) start_scene_if_idle(state);
}

void apply_result(AppState& state, platform::GuiContext&, tool_events::InstallProgress& event) {
  state.settings_window.tool_install_status = install_progress_text(event.text, event.fraction);
}

void apply_result(AppState& state, platform::GuiContext&, tool_events::ToolsInstalled& event) {
  state.settings_window.tool_install_status.reset();
  state.s2v_cli_location = std::move(event.s2v_cli_path);
  state.blender_location = std::move(event.blender_path);
  state.settings_window.message = {1, fmt::format("Installed Source2Viewer-CLI at {}", event.installed_path)};
  start_scene_if_idle(state);
}

void apply_result(AppState& state, platform::GuiContext&, tool_events::InstallFailed& event) {
  state.settings_window.tool_install_status.reset();
  state.settings_window.message = {0, std::move(event.message)};
}

// An automatic check stays silent when it fails or finds no release; only a manual one reports
// these.
void apply_result(AppState& state, platform::GuiContext&, tool_events::UpdateCheck& event) {
  if (auto* error = std::get_if<std::string>(&event.outcome)) {
    if (!event.manual) return;
    // Copied here first, because the next line moves the text away.
    state.settings_window.update_status_text = *error;
    state.settings_window.message = {0, std::move(*error)};
    return;
  }
  if (std::holds_alternative<tool_events::NoRelease>(event.outcome)) {
    if (!event.manual) return;
    state.settings_window.update_status_text = up_to_date_text();
    state.settings_window.message = {1, fmt::format("Veltrane Vada v{} is up to date.", kAppVersion)};
    return;
  }
  auto& release = std::get<UpdateFeedInfo>(event.outcome);
  if (release_is_newer(release.version)) {
    // The text is built before the release is moved into the state, as its version can't be relied
    // on afterwards.
    state.settings_window.update_status_text = fmt::format("Update v{} available", release.version);
    state.available_update = std::move(release);
    return;
  }
  // Withdraws an update offered by an earlier check, now that the feed's release is not above this
  // version.
  state.available_update.reset();
  state.settings_window.update_status_text = up_to_date_text();
  if (event.manual) state.settings_window.message = {1, fmt::format("You are on the latest version (v{}).", kAppVersion)};
}

}  // namespace vv
