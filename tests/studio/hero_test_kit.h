#pragma once
// Set-up shared by the hero extraction tests: the nurse hero with a select-screen address in
// the asset bucket (VELTRANE_QA_ASSET_BASE pointed at a loopback server while one lives), a game
// folder whose pak lists the nurse's model, the skinned fixture GLB and the fake tool's runs.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/records/assets.h"
#include "tests/support/files.h"
#include "tests/support/gltf_builder/hero_fixture.h"
#include "tests/support/model_export_kit.h"

namespace vv::hero_test_kit {

namespace fs = std::filesystem;

inline constexpr const char* kNurseSelectPath = "/assets-api-res/models/heroes/nurse/nurse/hero_select.glb";
inline constexpr const char* kNurseModel = "models/heroes/nurse/nurse.vmdl_c";

// Points the asset bucket at `base` for the object's life.
class AssetBase {
 public:
  explicit AssetBase(const std::string& base) { ::setenv("VELTRANE_QA_ASSET_BASE", base.c_str(), 1); }
  ~AssetBase() { ::unsetenv("VELTRANE_QA_ASSET_BASE"); }
  AssetBase(const AssetBase&) = delete;
  AssetBase& operator=(const AssetBase&) = delete;
};

inline HeroAsset nurse(const std::optional<std::string>& select_url) {
  HeroAsset h;
  h.id = 87;
  h.name = "Nurse";
  h.class_name = "hero_nurse";
  if (select_url) h.models["hero_select"] = *select_url;
  return h;
}

// root/game whose pak lists the nurse's model.
inline fs::path nurse_game_dir(const fs::path& root) {
  return model_export_kit::make_game_dir(root, {kNurseModel});
}

// The skinned fixture (five joints, clips "idle" and "weapon_run_n"), written once below `dir`.
inline fs::path hero_glb(const fs::path& dir) {
  const fs::path path = dir / "fixtures" / "hero.glb";
  if (!fs::exists(path)) {
    fs::create_directories(path.parent_path());
    testkit::write_hero_fixture(path);
  }
  return path;
}

// The tool's export runs (the runs that read the game's hero data first are not counted).
inline size_t runs(const fs::path& log) {
  size_t n = 0;
  for (const std::string& line : model_export_kit::log_lines(log)) n += line.find(" --gltf_export_format ") != std::string::npos;
  return n;
}

}  // namespace vv::hero_test_kit
