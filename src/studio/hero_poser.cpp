/*
 * Forwards the virtual calls of the poser interface to the studio's free functions and supplies
 * the shared default poser. The two job functions go through that default, so a substitute poser
 * does not affect them.
 */
#include "src/studio/hero_poser.h"

#include <utility>

#include "src/studio/rig/hero_loader.h"
#include "src/studio/rig/hero_rig.h"
#include "src/studio/rig/stage_loader.h"

namespace vv {

Result<LoadedHeroModel> HeroPoser::load_skinned_hero_gltf(const std::filesystem::path& model_path,
                                                         const std::string& hero_key) const {
  // The vv:: qualifier is needed: the bare name would find this member first and call itself
  // without end. The same holds for the two methods below.
  return vv::load_skinned_hero_gltf(model_path, hero_key);
}

std::vector<StudioMesh> HeroPoser::build_hero_rig(const LoadedHeroModel& model, const HeroPose& pose,
                                                 std::array<float, 3> eye_target) const {
  return vv::build_hero_rig(model, pose, eye_target);
}

Result<StageChunk> HeroPoser::load_stage_chunk(const std::filesystem::path& glb_path,
                                               const std::optional<std::filesystem::path>& sky_image_path) const {
  return vv::load_stage_chunk(glb_path, sky_image_path);
}

const HeroPoser& default_hero_poser() {
  // Built on the first call, which C++ makes safe across threads; the methods are const and the
  // object has no fields, so jobs can share it.
  static const HeroPoser poser;
  return poser;
}

Result<LoadedHeroModel> run_hero_model_load_job(std::filesystem::path model_path, std::string hero_key) {
  return default_hero_poser().load_skinned_hero_gltf(model_path, hero_key);
}

Result<StageChunk> run_stage_chunk_load_job(std::filesystem::path glb_path,
                                            std::optional<std::filesystem::path> sky_image_path) {
  return default_hero_poser().load_stage_chunk(glb_path, sky_image_path);
}

}  // namespace vv
