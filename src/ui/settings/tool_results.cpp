/*
 * Applies tool detection, installation and update check events to the Settings state. The handle
 * overloads leave the texts to apply_result, and those whose event carries tool paths also replace
 * LocatedTools and may ask for the hideout scene through FollowUps. The install status line lives
 * from the first progress event until success or failure resets it and puts the outcome in
 * `message`, where 1 marks success and 0 failure.
 */
#include "src/ui/settings/tool_results.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "src/core/text.h"
#include "src/core/version.h"
#include "src/ui/settings/settings_window_model.h"
#include "src/ui/shell/shell_logic.h"

namespace vv {
namespace {

std::string up_to_date_text() { return fmt::format("Up to date (v{})", kAppVersion); }

}  // namespace

std::string install_progress_text(std::string_view message, std::optional<float> fraction) {
  if (!fraction) return std::string(message);
  float p = *fraction * 100.0f;
  // NaN is caught before the clamp, because every comparison with NaN is false and clamp would
  // return it unchanged. A fraction of 0.456 gives 46%, and 1.2 gives 100%.
  p = std::isnan(p) ? 0.0f : std::clamp(p, 0.0f, 100.0f);
  return fmt::format("{} ({:.0f}%)", message, p);
}

// The versions are compared as parsed parts, not as text, so 1.10.0 ranks above 1.9.0. An equal
// version is not newer.
bool release_is_newer(std::string_view version) {
  return ui::parse_version_triple(version) > ui::parse_version_triple(kAppVersion);
}

void apply_result(SettingsState& settings, tool_events::InstallProgress& event) {
  settings.tool_install_status = install_progress_text(event.text, event.fraction);
}

void apply_result(SettingsState& settings, const tool_events::ToolsInstalled& event) {
  settings.tool_install_status.reset();
  settings.message = {1, fmt::format("Installed Source2Viewer-CLI at {}", event.installed_path)};
  settings.message.page = ui::kPathsSettingsPage;
}

void apply_result(SettingsState& settings, tool_events::InstallFailed& event) {
  settings.tool_install_status.reset();
  // What happened and what to do on the first line; the reasons beneath it in the tooltip.
  const size_t lines = event.message.find('\n');
  // The split is at the first newline only: "A\nB\nC" gives the line "A" and the detail "B\nC". A
  // message without a newline is moved whole and has no detail.
  if (lines == std::string::npos) settings.message = {0, std::move(event.message)};
  else settings.message = {0, event.message.substr(0, lines), event.message.substr(lines + 1)};
  settings.message.page = ui::kPathsSettingsPage;
}

void apply_result(SettingsState& settings, tool_events::UpdateCheck& event) {
  if (auto* error = std::get_if<std::string>(&event.outcome)) {
    // A failed automatic check changes nothing, so an earlier status or offered update stays as it
    // was; only a check the user asked for reports its error.
    if (!event.manual) return;
    // Copied here because the next line moves the text away.
    settings.update_status_text = *error;
    settings.message = {0, std::move(*error)};
    settings.message.page = ui::kAboutSettingsPage;
    return;
  }
  if (std::holds_alternative<tool_events::NoRelease>(event.outcome)) {
    if (!event.manual) return;
    settings.update_status_text = up_to_date_text();
    settings.message = {1, fmt::format("Veltrane Vada v{} is up to date.", kAppVersion)};
    settings.message.page = ui::kAboutSettingsPage;
    return;
  }
  auto& release = std::get<UpdateFeedInfo>(event.outcome);
  if (release_is_newer(release.version)) {
    // The status text must be built before the release is moved into available_update.
    settings.update_status_text = fmt::format("Update v{} available", release.version);
    settings.available_update = std::move(release);
    return;
  }
  // An answer that is not newer withdraws any earlier offer and refreshes the status even for an
  // automatic check; only the message is kept for manual ones.
  settings.available_update.reset();
  settings.update_status_text = up_to_date_text();
  if (event.manual) {
    settings.message = {1, fmt::format("You are on the latest version (v{}).", kAppVersion)};
    settings.message.page = ui::kAboutSettingsPage;
  }
}

FollowUps handle(SettingsState&, FeaturePorts&, LocatedTools& tools,
                 tool_events::ToolsDetected& event) {
  // Both locations are replaced together, so a tool that was not found this time loses its earlier
  // location.
  tools = LocatedTools{std::move(event.s2v_cli_path), std::move(event.blender_path)};
  return FollowUps{.start_hideout_scene = tools.s2v_cli_location.has_value()};
}

FollowUps handle(SettingsState& settings, FeaturePorts&, LocatedTools&,
                 tool_events::InstallProgress& event) {
  apply_result(settings, event);
  return {};
}

FollowUps handle(SettingsState& settings, FeaturePorts&, LocatedTools& tools,
                 tool_events::ToolsInstalled& event) {
  apply_result(settings, event);
  tools = LocatedTools{std::move(event.s2v_cli_path), std::move(event.blender_path)};
  // Unlike detection, an installation asks for the scene without checking the location.
  return FollowUps{.start_hideout_scene = true};
}

FollowUps handle(SettingsState& settings, FeaturePorts&, LocatedTools&,
                 tool_events::InstallFailed& event) {
  apply_result(settings, event);
  return {};
}

FollowUps handle(SettingsState& settings, FeaturePorts&, LocatedTools&,
                 tool_events::UpdateCheck& event) {
  apply_result(settings, event);
  return {};
}

}  // namespace vv
