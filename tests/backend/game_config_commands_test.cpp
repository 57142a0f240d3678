// The mod-manager operations the default backend services carry, on a fake game folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "src/config_manager/mods_manifest.h"
#include "src/main/backend/backend_service.h"
#include "tests/records/records_test_util.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using testkit::write_file;
using testkit::read_file;
using testkit::TempDir;

TEST(GameConfigCommands, DefaultServicesChangeTheFiles) {
  TempDir dir;
  const BackendServices services = default_backend_services();
  const ModManagerOps& ops = services.mod_manager;
  ASSERT_TRUE(ops.apply_config_mode && ops.set_mod_enabled && ops.import_vpk);
  const ModManagerPaths paths = mod_manager_paths(dir.path() / "data");
  const fs::path deadlock = dir.path() / "Deadlock";
  write_file(deadlock / "game/citadel/gameinfo.gi", "Game citadel\n");

  auto applied = ops.apply_config_mode(paths, commands::ApplyConfigMode{deadlock.string(), {}, {}, ConfigMode::Stats});
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(read_file(deadlock / "game/citadel/gameinfo.gi"), "\t\t\tGame\t\t\t\tcitadel/addons\nGame citadel\n");

  write_file(dir.path() / "pak08_dir.vpk", "mod");
  auto imported = ops.import_vpk(paths, commands::ImportVpk{dir.path() / "pak08_dir.vpk", deadlock.string(), ConfigMode::Stats});
  ASSERT_TRUE(imported) << imported.error();
  ASSERT_EQ(imported->size(), 1u);
  EXPECT_EQ((*imported)[0].id, "user_pak08_dir.vpk");
  EXPECT_EQ(read_file(paths.stashed_vpks_dir / "user_pak08_dir.vpk"), "mod");

  auto toggled = ops.set_mod_enabled(
      paths, commands::SetModEnabled{"user_pak08_dir.vpk", false, deadlock.string(), {}, {}, ConfigMode::Stats});
  ASSERT_TRUE(toggled) << toggled.error();
  EXPECT_FALSE((*toggled)[0].enabled);
  EXPECT_FALSE(load_mods_manifest(paths.mods_manifest_path).mods.at(0).enabled);
}

}  // namespace
}  // namespace vv
