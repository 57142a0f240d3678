/*
 * Lays out the mod manager's folders and files under one data directory and creates the folders;
 * the two JSON files and the addons record are only named here, never made.
 */
#include "src/config_manager/mod_manager_paths.h"

#include <system_error>

#include <fmt/format.h>

namespace vv {

ModManagerPaths mod_manager_paths(const std::filesystem::path& data_dir) {
  return ModManagerPaths{
      .data_dir = data_dir,
      .backups_dir = data_dir / "backups",
      .packs_dir = data_dir / "packs",
      .bridge_dir = data_dir / "bridge",
      .stashed_vpks_dir = data_dir / "stashed_vpks",
      .mods_manifest_path = data_dir / "mods_manifest.json",
      .pack_slots_path = data_dir / "active_pack_slots.json",
      .addons_record_path = data_dir / "addons_record.json",
  };
}

Status create_working_dirs(const ModManagerPaths& paths) {
  for (const auto* dir : {&paths.data_dir, &paths.backups_dir, &paths.packs_dir, &paths.bridge_dir,
                          &paths.stashed_vpks_dir}) {
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    // An existing file that is no directory need not make create_directories report an error, so
    // the result is looked at again; a failed look also ends as not_a_directory.
    if (!ec && !std::filesystem::is_directory(*dir, ec))
      ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) return fail(fmt::format("Failed creating directory {}: {}", dir->string(), ec.message()));
  }
  return {};
}

}  // namespace vv
