#pragma once
// The builds results of the backend, applied to the Builds tab's state by the result pump.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "src/protocol/backend_events.h"
#include "src/protocol/channel.h"
#include "src/protocol/commands.h"
#include "src/ui/builds/builds_state.h"
#include "src/ui/components/feature_ports.h"
#include "src/ui/components/status_line.h"

namespace vv {

// The status line once the game's builds file reads after it did not.
inline constexpr std::string_view kBuildsFileReadsAgain = "Your builds file reads again.";

// The catalog replaces the tab's; true when there was one (the caller asks for its pictures).
bool apply_result(BuildsState& builds, backend_events::BuildsCatalogLoaded& event);
// The failure text is shown in place of the tab.
void apply_result(BuildsState& builds, backend_events::BuildsCatalogFailed& event);
// The loaded store, when it is `account_id`'s.
void apply_result(BuildsState& builds, uint32_t account_id, backend_events::BuildsLoaded& event);
// The save's outcome on the status line; the latest successful save asks for a backups scan.
void apply_result(BuildsState& builds, StatusLine& status, const std::optional<std::filesystem::path>& s2v_cli,
                  const Sender<BackendCommand>& commands, backend_events::BuildsSaved& event);
// The builds the backups hold and the game's file lacks.
void apply_result(BuildsState& builds, backend_events::BuildBackups& event);

// The builds events, as the window routes them: the selected account and the located
// Source2Viewer-CLI beside the feature's state. A new catalog forgets the pictures that failed
// and asks for the missing ones.
template <class E>
inline constexpr bool is_builds_event_v =
    is_one_of_v<E, backend_events::BuildsCatalogLoaded, backend_events::BuildsCatalogFailed,
                backend_events::BuildsLoaded, backend_events::BuildsSaved, backend_events::BuildBackups>;
FollowUps handle(BuildsState& builds, FeaturePorts& ports, uint32_t account_id,
                 const std::optional<std::filesystem::path>& s2v_cli, backend_events::BuildsCatalogLoaded& event);
FollowUps handle(BuildsState& builds, FeaturePorts& ports, uint32_t account_id,
                 const std::optional<std::filesystem::path>& s2v_cli, backend_events::BuildsCatalogFailed& event);
FollowUps handle(BuildsState& builds, FeaturePorts& ports, uint32_t account_id,
                 const std::optional<std::filesystem::path>& s2v_cli, backend_events::BuildsLoaded& event);
FollowUps handle(BuildsState& builds, FeaturePorts& ports, uint32_t account_id,
                 const std::optional<std::filesystem::path>& s2v_cli, backend_events::BuildsSaved& event);
FollowUps handle(BuildsState& builds, FeaturePorts& ports, uint32_t account_id,
                 const std::optional<std::filesystem::path>& s2v_cli, backend_events::BuildBackups& event);

}  // namespace vv
