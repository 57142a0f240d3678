#pragma once
// A hero's static model for the replay view, baked from its studio source model when no rig can
// be had, and kept in its VTMD0003 cache file (hero_{id}_v1.vtm).
//
// bake_studio_model_cache_task (blocking):
//   1. the poser loads the skinned model; with at least one skinned mesh part it is posed at
//      idle_pose (eye target kIdleEyeTarget); no posed mesh falls back to the stage loader;
//   2. a failed skinned load, or none skinned: the stage loader's meshes, or its error;
//   3. no mesh at all: "No renderable geometry in {model path}";
//   4. ground_in_metres, shrink_hero_textures, only each mesh's base-colour texture kept;
//   5. write_model_cache_v1 to the cache path, its outcome ignored (the cache is best-effort);
//      a written cache takes the model's game build stamp.
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/replays/models_cache/model_records.h"
#include "src/studio/hero_poser.h"
#include "src/studio/rig/studio_records.h"

namespace vv {

inline constexpr std::array<float, 3> kIdleEyeTarget{0.0f, 1.5f, 2.5f};

// choose_idle_clip over the clips' names.
std::optional<size_t> idle_clip_index(std::span<const HeroClip> clips);
// The chosen clip at idle_sample_time of its duration, animated, eyes aimed, no hand poses (bind pose without clips).
HeroPose idle_pose(const LoadedHeroModel& model);

// ground_vertex_lists over the meshes' vertices.
void ground_in_metres(std::vector<StudioMesh>& meshes);
// Each distinct base-colour image above 256 pixels on a side is resized once (triangle filter,
// longer side 256, the other in proportion, at least 1) and shared again; an image whose pixel
// data is too short stays as it is.
void shrink_hero_textures(std::vector<StudioMesh>& meshes);

Result<HeroStaticModel> bake_studio_model_cache_task(const HeroPoser& poser, std::filesystem::path model_path,
                                                     std::string hero_name, std::filesystem::path cache_path);

}  // namespace vv
