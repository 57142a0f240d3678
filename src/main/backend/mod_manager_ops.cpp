/*
 * Builds the ModManagerOps table: its callables unpack a command's fields, pass them with the
 * paths to the mod manager functions and return what those give.
 */
#include "src/main/backend/mod_manager_ops.h"

namespace vv {

ModManagerOps make_mod_manager_ops() {
  ModManagerOps ops;
  ops.apply_config_mode = [](const ModManagerPaths& paths, const commands::ApplyConfigMode& c) {
    return vv::apply_config_mode(c.config, paths);
  };
  ops.set_mod_enabled = [](const ModManagerPaths& paths, const commands::SetModEnabled& c) {
    return update_mod_enabled(paths, c.mod_id, c.enabled, c.config);
  };
  ops.import_vpk = [](const ModManagerPaths& paths, const commands::ImportVpk& c) {
    return vv::import_vpk(paths, c.source_path, c.config);
  };
  return ops;
}

}  // namespace vv
