/*
 * Turns requests from the Builds tab into backend commands, and uses the flags in BuildsState to
 * keep loads and saves apart. Saves and scans send a copy of the store.
 */
#include "src/ui/builds/builds_actions.h"

#include <system_error>

namespace vv {

void send_builds_save(BuildsState& builds, const Sender<BackendCommand>& commands) {
  if (!builds.store) return;
  // Raised before sending, so the command carries the same generation the state now holds.
  builds.save_generation += 1;
  builds.saving = true;
  (void)commands.send(commands::SaveBuilds{*builds.store, builds.save_generation});
}

void send_backups_scan(const BuildsState& builds, const std::optional<std::filesystem::path>& s2v_cli,
                       const Sender<BackendCommand>& commands) {
  if (!builds.store) return;
  (void)commands.send(commands::ListBuildBackups{*builds.store, s2v_cli});
}

void request_builds_load(BuildsState& builds, const Sender<BackendCommand>& commands, uint32_t account_id,
                         const std::optional<std::filesystem::path>& s2v_cli, bool force) {
  if (account_id == 0 || builds.editing || builds.saving || builds.loading) return;
  if (!force) {
    if (!builds.store || !builds.store->source_path) return;
    std::error_code ec;
    const auto stamp = std::filesystem::last_write_time(*builds.store->source_path, ec);
    // An unreadable time stamp means no reload; a missing remembered stamp counts as changed.
    if (ec) return;
    if (builds.file_stamp && *builds.file_stamp == stamp) return;
  }
  builds.loading = true;
  (void)commands.send(commands::LoadBuilds{s2v_cli, account_id});
}

}  // namespace vv
