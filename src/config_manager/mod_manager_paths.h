#pragma once
// The mod manager's folders and files under the data directory.
#include <filesystem>

#include "src/core/result.h"

namespace vv {

struct ModManagerPaths {
  std::filesystem::path data_dir;
  std::filesystem::path backups_dir;
  std::filesystem::path packs_dir;
  std::filesystem::path bridge_dir;
  std::filesystem::path stashed_vpks_dir;
  std::filesystem::path mods_manifest_path;
  std::filesystem::path pack_slots_path;
  std::filesystem::path addons_record_path;  // which addon of the game is whose (addons_record.h)
};

ModManagerPaths mod_manager_paths(const std::filesystem::path& data_dir);

// Creates the data directory, then backups, packs, bridge and stashed_vpks, stopping at the
// first failure: "Failed creating directory {}: {}".
Status create_working_dirs(const ModManagerPaths& paths);

}  // namespace vv
