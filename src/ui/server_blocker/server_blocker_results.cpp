/*
 * Moves the backend's reports into the blocker's state: each handle passes its event to the
 * matching apply_result and asks for no follow-ups. The events are moved from, so their contents
 * must not be read afterwards.
 */
#include "src/ui/server_blocker/server_blocker_results.h"

#include <filesystem>

#include "src/steam/steam.h"
#include "src/ui/components/player_errors.h"
#include "src/ui/components/settings_pages.h"

namespace vv {

void apply_result(ServerBlockerState& blocker, StatusLine& settings_message, backend_events::ServerBlockStatus& event) {
  ServerBlockStatus& status = event.status;
  // The label may have come with a relay list, and replacing the whole status below would lose it.
  if (status.source_label.empty()) status.source_label = blocker.status.source_label;
  if (status.message_kind == 0 && status.message) settings_message = ui::player_status(*status.message);
  else if (status.message_kind != 2 && status.message) settings_message = StatusLine{status.message_kind, *status.message};
  // Set last because the assignments above replace the whole line, its page included. Kind 2
  // messages never reach that line; they stay in the status.
  if (status.message_kind != 2 && status.message) settings_message.page = ui::kServerBlockerSettingsPage;
  blocker.status = std::move(status);
}

// Of the status only the label changes; the rules and message stay.
void apply_result(ServerBlockerState& blocker, const AppSettings&, backend_events::SdrPops& event) {
  blocker.relay_list = std::move(event.pops);
  blocker.status.source_label = std::move(event.source);
}

void apply_result(ServerBlockerState& blocker, const AppSettings& settings, backend_events::MatchDataCenters& event) {
  // Without a game folder set, the answer is dropped as well.
  if (!settings.deadlock_dir || event.console_log_path != console_log_path(std::filesystem::path(*settings.deadlock_dir)))
    return;
  blocker.match_data_center = std::move(event.sightings);
}

FollowUps handle(ServerBlockerState& blocker, FeaturePorts&, StatusLine& settings_message, const AppSettings&,
                 backend_events::ServerBlockStatus& event) {
  apply_result(blocker, settings_message, event);
  return {};
}

FollowUps handle(ServerBlockerState& blocker, FeaturePorts&, StatusLine&, const AppSettings& settings,
                 backend_events::SdrPops& event) {
  apply_result(blocker, settings, event);
  return {};
}

FollowUps handle(ServerBlockerState& blocker, FeaturePorts&, StatusLine&, const AppSettings& settings,
                 backend_events::MatchDataCenters& event) {
  apply_result(blocker, settings, event);
  return {};
}

}  // namespace vv
