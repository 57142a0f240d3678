#pragma once
// The server blocker results of the backend, applied to its state by the result pump.
#include "src/config_manager/settings.h"
#include "src/protocol/backend_events.h"
#include "src/ui/components/feature_ports.h"
#include "src/ui/components/status_line.h"
#include "src/ui/server_blocker/server_blocker_state.h"

namespace vv {

// The status replaces the last one (an empty label keeps the current one); a failure or
// success message goes to the Settings window's line.
void apply_result(ServerBlockerState& blocker, StatusLine& settings_message, backend_events::ServerBlockStatus& event);
// The new relay list and its label.
void apply_result(ServerBlockerState& blocker, const AppSettings& settings, backend_events::SdrPops& event);
// The console log's data centres, when the log is the settings' game folder's (an answer for a
// folder left since is dropped).
void apply_result(ServerBlockerState& blocker, const AppSettings& settings, backend_events::MatchDataCenters& event);

// The server blocker's events, as the window routes them: the Settings window's line and the
// settings beside the feature's state.
template <class E>
inline constexpr bool is_server_blocker_event_v =
    is_one_of_v<E, backend_events::ServerBlockStatus, backend_events::SdrPops, backend_events::MatchDataCenters>;
FollowUps handle(ServerBlockerState& blocker, FeaturePorts& ports, StatusLine& settings_message,
                 const AppSettings& settings, backend_events::ServerBlockStatus& event);
FollowUps handle(ServerBlockerState& blocker, FeaturePorts& ports, StatusLine& settings_message,
                 const AppSettings& settings, backend_events::SdrPops& event);
FollowUps handle(ServerBlockerState& blocker, FeaturePorts& ports, StatusLine& settings_message,
                 const AppSettings& settings, backend_events::MatchDataCenters& event);

}  // namespace vv
