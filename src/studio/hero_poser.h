#pragma once
// Loading, posing and stage loading of studio models behind one interface, so that the replay
// model cache can use them without including the studio's loaders, and tests can fake them.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/core/result.h"
#include "src/studio/rig/studio_records.h"

namespace vv {

class HeroPoser {
 public:
  virtual ~HeroPoser() = default;
  virtual Result<LoadedHeroModel> load_skinned_hero_gltf(const std::filesystem::path& model_path,
                                                         const std::string& hero_key) const;
  // Posed, CPU-skinned static meshes; possibly empty.
  virtual std::vector<StudioMesh> build_hero_rig(const LoadedHeroModel& model, const HeroPose& pose,
                                                 std::array<float, 3> eye_target) const;
  virtual Result<StageChunk> load_stage_chunk(const std::filesystem::path& glb_path,
                                              const std::optional<std::filesystem::path>& sky_image_path) const;
};

// The poser of this build.
const HeroPoser& default_hero_poser();

// Blocking-job bodies of the studio: each owns its arguments and calls the default poser once.
Result<LoadedHeroModel> run_hero_model_load_job(std::filesystem::path model_path, std::string hero_key);
Result<StageChunk> run_stage_chunk_load_job(std::filesystem::path glb_path,
                                            std::optional<std::filesystem::path> sky_image_path);

}  // namespace vv
