#pragma once
// The commands the Builds tab sends for its loaded store.
#include <filesystem>
#include <optional>

#include "src/protocol/channel.h"
#include "src/protocol/commands.h"
#include "src/ui/builds/builds_state.h"

namespace vv {

// A SaveBuilds of the loaded store with the next generation; nothing without a store.
void send_builds_save(BuildsState& builds, const Sender<BackendCommand>& commands);
// A ListBuildBackups of the loaded store; nothing without a store.
void send_backups_scan(const BuildsState& builds, const std::optional<std::filesystem::path>& s2v_cli,
                       const Sender<BackendCommand>& commands);

}  // namespace vv
