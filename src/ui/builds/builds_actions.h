#pragma once
// The commands the Builds tab sends for its loaded store.
#include <cstdint>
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
// One LoadBuilds at a time, never while editing or saving, never without an account; unless
// forced, only when the build file changed since the last load.
void request_builds_load(BuildsState& builds, const Sender<BackendCommand>& commands, uint32_t account_id,
                         const std::optional<std::filesystem::path>& s2v_cli, bool force);

}  // namespace vv
