#pragma once
// The builds results of the backend, applied to the Builds tab's state by the result pump.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "src/protocol/backend_events.h"
#include "src/protocol/channel.h"
#include "src/protocol/commands.h"
#include "src/ui/builds/builds_state.h"
#include "src/ui/components/status_line.h"

namespace vv {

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

}  // namespace vv
