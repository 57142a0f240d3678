#pragma once
// The actions of the Hideout & History tab's widgets: the hideout's and the history's part of
// each, over their states and the ports; what reaches another feature is handed back.
#include <chrono>
#include <optional>

#include "src/platform/url_launcher.h"
#include "src/ui/components/feature_ports.h"
#include "src/ui/hideout/hideout_state.h"
#include "src/ui/hideout/history_state.h"
#include "src/ui/hideout/history_tab_action.h"

namespace vv {

// The status line of a Sync press until it is answered.
inline constexpr std::string_view kSyncingText = "Syncing match history & replays...";

// Carries out the tab's part of `action` and returns it when the window has a part to do too
// (the replay library, the live match, the builds, the Settings window). Profiles open through
// `launcher`.
std::optional<HistoryTabAction> run_history_tab_action(HistoryState& history, HideoutState& hideout,
                                                       FeaturePorts& ports, const HistoryTabAction& action,
                                                       std::chrono::steady_clock::time_point now,
                                                       const platform::UrlLauncher& launcher);

}  // namespace vv
