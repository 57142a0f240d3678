#include "src/main/backend/mod_manager_ops.h"

namespace vv {

ModManagerOps make_mod_manager_ops() {
  ModManagerOps ops;
  ops.apply_config_mode = [](const ModManagerPaths& paths, const commands::ApplyConfigMode& c) {
    return vv::apply_config_mode(c.mode, std::filesystem::path(c.deadlock_dir), paths, c.trimcore_zip_path,
                                 c.trimcore_full_zip_path);
  };
  ops.set_mod_enabled = [](const ModManagerPaths& paths, const commands::SetModEnabled& c) {
    return update_mod_enabled(paths, c.mod_id, c.enabled, std::filesystem::path(c.deadlock_dir), c.trimcore_zip_path,
                              c.trimcore_full_zip_path, c.current_mode);
  };
  ops.import_vpk = [](const ModManagerPaths& paths, const commands::ImportVpk& c) {
    return vv::import_vpk(paths, c.source_path, std::filesystem::path(c.deadlock_dir), c.current_mode);
  };
  return ops;
}

}  // namespace vv
