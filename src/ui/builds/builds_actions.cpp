#include "src/ui/builds/builds_actions.h"

namespace vv {

void send_builds_save(BuildsState& builds, const Sender<BackendCommand>& commands) {
  if (!builds.store) return;
  builds.save_generation += 1;
  builds.saving = true;
  (void)commands.send(commands::SaveBuilds{*builds.store, builds.save_generation});
}

void send_backups_scan(const BuildsState& builds, const std::optional<std::filesystem::path>& s2v_cli,
                       const Sender<BackendCommand>& commands) {
  if (!builds.store) return;
  (void)commands.send(commands::ListBuildBackups{*builds.store, s2v_cli});
}

}  // namespace vv
