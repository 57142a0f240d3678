/*
 * Turns a hero's source model file into static meshes, which go back to the caller and into a
 * cache file. One vector of StudioMesh carries the work: the poser fills it, grounding and texture
 * shrinking change it in place, and its buffers are then moved into the result. The pose helpers
 * serve the skinned path alone.
 */
#include "src/backend/model_tasks_studio.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "src/core/text.h"
#include "src/replays/models_cache/gltf_model_convert.h"
#include "src/replays/models_cache/model_cache_file.h"
#include "src/replays/models_cache/model_materials.h"
#include "src/replays/vpk_assets/game_build.h"

namespace vv {
namespace fs = std::filesystem;

// Names go in clip order with none skipped, so the index chosen among them also fits clips.
std::optional<size_t> idle_clip_index(std::span<const HeroClip> clips) {
  std::vector<std::string> names;
  names.reserve(clips.size());
  for (const HeroClip& c : clips) names.push_back(c.name);
  return choose_idle_clip(names);
}

HeroPose idle_pose(const LoadedHeroModel& model) {
  HeroPose pose;
  if (const auto clip = idle_clip_index(model.clips)) {
    pose.clip_name = model.clips[*clip].name;
    pose.time = idle_sample_time(model.clips[*clip].duration);
  }
  pose.animate = true;
  pose.aim_eyes = true;
  pose.left_hand_pose = kNoHandPose;
  pose.right_hand_pose = kNoHandPose;
  return pose;
}

void ground_in_metres(std::vector<StudioMesh>& meshes) {
  // These point into meshes, which must not be resized while they are in use.
  std::vector<std::vector<float>*> lists;
  for (StudioMesh& m : meshes) lists.push_back(&m.vertices);
  ground_vertex_lists(lists, kHeroStaticVertexFloats);
}

void shrink_hero_textures(std::vector<StudioMesh>& meshes) {
  std::map<const platform::RgbaImage*, SharedTexture> done;
  for (StudioMesh& m : meshes) {
    if (!m.base_color_texture) continue;
    auto [it, fresh] = done.try_emplace(m.base_color_texture.get(), m.base_color_texture);
    // The first mesh with an image decides for the rest. It still holds the original here, which
    // keeps image valid during the resize.
    if (fresh) {
      const platform::RgbaImage& image = *m.base_color_texture;
      const bool fits = image.width <= kModelTextureMaxSide && image.height <= kModelTextureMaxSide;
      // Widened before multiplying, so large sides cannot overflow 32 bits. A 1024 x 512 image
      // needs 524288 pixels, that is 2097152 bytes.
      const bool whole = image.rgba.size() / 4 >= uint64_t{image.width} * image.height;
      if (!fits && whole) {
        const auto [w, h] = fit_texture_size(image.width, image.height, kModelTextureMaxSide);
        it->second = std::make_shared<const platform::RgbaImage>(resize_rgba_triangle(image, w, h));
      }
    }
    m.base_color_texture = it->second;
  }
}

Result<HeroStaticModel> bake_studio_model_cache_task(const HeroPoser& poser, fs::path model_path,
                                                     std::string hero_name, fs::path cache_path) {
  std::vector<StudioMesh> meshes;
  bool posed = false;
  // An error here is dropped: the stage loader tries the same file next, and its error is the one
  // returned.
  if (Result<LoadedHeroModel> hero = poser.load_skinned_hero_gltf(model_path, hero_name)) {
    const bool skinned =
        std::any_of(hero->meshes.begin(), hero->meshes.end(), [](const HeroMeshPart& p) { return p.skin.has_value(); });
    if (skinned) {
      meshes = poser.build_hero_rig(*hero, idle_pose(*hero), kIdleEyeTarget);
      posed = !meshes.empty();
    }
  }
  if (!posed) {
    Result<StageChunk> chunk = poser.load_stage_chunk(model_path, std::nullopt);
    if (!chunk) return fail(std::move(chunk.error()));
    meshes = std::move(chunk->meshes);
  }
  if (meshes.empty()) return fail(fmt::format("No renderable geometry in {}", utf8_lossy(model_path.native())));
  ground_in_metres(meshes);
  shrink_hero_textures(meshes);

  HeroStaticModel model;
  model.meshes.reserve(meshes.size());
  for (StudioMesh& m : meshes) {
    ModelMeshV1 out;
    out.vertices = std::move(m.vertices);
    out.indices = std::move(m.indices);
    out.base_color = m.base_color;
    out.texture = std::move(m.base_color_texture);
    out.metallic = m.metallic;
    out.roughness = m.roughness;
    model.meshes.push_back(std::move(out));
  }
  // Stamped only after a successful write, so that an older file left at cache_path is not marked
  // with this model's build.
  if (write_model_cache_v1(cache_path, model)) inherit_build_stamp(model_path, cache_path);
  return model;
}

}  // namespace vv
