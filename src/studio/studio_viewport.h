#pragma once
// The studio's 3D viewport, shared between the application state and the GUI's paint
// callbacks behind one lock: the pending hero and stage, the camera and lights for the next
// paint, and the names of every GL object of the studio (made, changed and deleted only inside
// a paint; this header holds no GL). An exception that leaves a locked section marks the
// viewport broken for good: from then on deposits store nothing and paints draw nothing.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/studio/rig/studio_records.h"
#include "src/studio/stage/practical_lights.h"
#include "src/studio/studio_lighting.h"

namespace vv {

// Orbit camera: the eye is target + max(distance, 0.4) x (cos p sin y, sin p, cos p cos y).
struct StudioViewParams {
  float fov_deg = 38.0f;
  float yaw_deg = 12.0f;
  float pitch_deg = 6.0f;
  float distance = 2.35f;
  std::array<float, 3> target{0.0f, 1.45f, 0.0f};
  float blur_percent = 45.0f;  // 0 ... 100
  bool operator==(const StudioViewParams&) const = default;
};

// The eye position of an orbit.
std::array<float, 3> studio_eye(const StudioViewParams& view);

struct StudioGpuMesh {
  std::array<float, 4> base_color{1.0f, 1.0f, 1.0f, 1.0f};
  uint32_t color_buffer = 0;  // per-vertex RGBA, 0 = none
  uint32_t index_count = 0;
  std::array<float, 3> center{0.0f, 0.0f, 0.0f};
  float metallic = 0.0f;
  float roughness = 1.0f;
  std::array<float, 3> emissive{0.0f, 0.0f, 0.0f};
  float alpha_cutoff = 0.5f;
  uint32_t base_texture = 0, normal_texture = 0, emissive_texture = 0;
  uint32_t vao = 0, vbo = 0, ebo = 0;
  uint8_t alpha_mode = 0;  // 0 opaque, 1 mask, 2 blend
  uint8_t unlit = 0;
  uint32_t source = 0;         // its place in the deposited list
  uint32_t vertex_floats = 0;  // the length of its vertex buffer in floats
};

struct StudioRenderTarget {
  uint32_t framebuffer = 0;  // 0: the target does not exist
  uint32_t color_texture = 0;
  uint32_t depth_renderbuffer = 0;
  uint32_t width = 0, height = 0;
};

struct StudioViewport {
  std::optional<StudioGpuMesh> grid_mesh;
  StudioLightParams light_params{35.0f, 30.0f, 1.2f, 0};
  std::unique_ptr<StageChunk> pending_stage;
  std::optional<std::vector<StudioMesh>> pending_hero_meshes;
  std::optional<std::vector<StudioMesh>> pending_hero_pose;
  std::optional<std::string> setup_error;
  std::vector<StudioGpuMesh> hero_meshes;
  size_t hero_source_count = 0;  // meshes in the hero list last uploaded whole
  std::vector<StudioGpuMesh> stage_meshes;
  std::vector<studio::ExtractedMapLight> stage_lights;
  std::vector<uint32_t> hero_textures, stage_textures;
  uint32_t quad_vao = 0, quad_vbo = 0;
  uint32_t lit_program = 0, shadow_program = 0, blur_program = 0, sky_program = 0;
  uint32_t white_texture = 0, flat_normal_texture = 0;
  uint32_t stage_sky_texture = 0;
  uint32_t shadow_framebuffer = 0, shadow_texture = 0;
  StudioRenderTarget scene_target, blur_target_a, blur_target_b;
  StudioViewParams orbit_view;

  // Replaces the lit program's vertex source at set-up (tests of a failing build).
  std::optional<std::string> lit_vertex_source_override;

  std::mutex lock;
  bool broken = false;  // guarded by `lock`; never cleared
};

using StudioViewportHandle = std::shared_ptr<StudioViewport>;

// Runs `body(viewport)` under the lock unless the viewport is broken; an exception leaving it
// marks the viewport broken and is swallowed. False when the body did not run to its end.
template <class Body>
bool with_viewport_locked(StudioViewport& viewport, Body&& body) {
  std::lock_guard guard(viewport.lock);
  if (viewport.broken) return false;
  try {
    body(viewport);
    return true;
  } catch (...) {
    viewport.broken = true;
    return false;
  }
}

bool viewport_broken(StudioViewport& viewport);

// Copies the camera and lights for the next paint (nothing when broken).
void set_studio_view(StudioViewport& viewport, const StudioViewParams& view, const StudioLightParams& lights);
// The posed hero for the next paint; a hero or pose still waiting is dropped unseen.
void deposit_hero_meshes(StudioViewport& viewport, std::vector<StudioMesh> meshes);
// A new pose of the hero last deposited (the same parts in the same order): the paint rewrites
// only the vertex buffers, or uploads the list whole when its parts no longer match. A pose
// still waiting is dropped unseen.
void deposit_hero_pose(StudioViewport& viewport, std::vector<StudioMesh> meshes);
// The stage for the next paint; a stage still waiting is dropped.
void deposit_stage(StudioViewport& viewport, std::unique_ptr<StageChunk> stage);

}  // namespace vv
