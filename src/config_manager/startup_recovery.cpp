#include "src/config_manager/startup_recovery.h"

#include <fmt/format.h>

#include "src/config_manager/addons_record.h"
#include "src/config_manager/mods_heal.h"
#include "src/platform/stale_temps.h"

namespace vv {

StartupRecovery recover_and_sweep(const ModManagerPaths& paths, const std::filesystem::path& data_dir,
                                  const std::optional<std::filesystem::path>& game_dir,
                                  const std::function<void()>& between, const platform::Environment& env,
                                  std::span<const std::filesystem::path> apart) {
  StartupRecovery out;
  // First: the sweep would take the staging folder that holds the addons a cut-off change moved.
  const Recovery recovery = recover_interrupted_apply(paths, env);
  out.put_back = recovery.journal && recovery.rolled.done();
  out.notice = roll_back_notice(recovery.rolled);
  if (recovery.unreadable)
    out.notice = fmt::format(
        "The addons record (addons_record.json) could not be read: {}. The Deadlock folder's temporaries were left "
        "as they are.",
        recovery.unreadable->text);
  if (between) between();
  platform::sweep_stale_temporaries(data_dir, true, apart);
  if (!game_dir) return out;
  const std::filesystem::path citadel = *game_dir / "game" / "citadel";
  for (const auto& dir : {citadel, citadel / "addons", citadel / "cfg", citadel / "replays"})
    platform::sweep_stale_temporaries(dir, false);
  // A journal that stays names its staging folder there; a record that does not read may.
  if (recovery.unreadable || (recovery.journal && !recovery.rolled.done())) return out;
  platform::sweep_stale_temporaries(*game_dir, false);
  out.game_swept = true;
  return out;
}

}  // namespace vv
