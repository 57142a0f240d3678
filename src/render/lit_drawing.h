#pragma once
// The lit passes' drawing: a pass binds its program once, then each draw issues one
// glDrawElements while skipping GL calls whose value the pass already set (culling, the identity
// model matrix, the switch uniforms, alpha mode, the bound texture). Nothing else may change that
// state between two draws of one pass. Texture units: 0 the mesh, 1 the shadow map, 2 bones.
#include <array>
#include <cstdint>
#include <optional>

#include "src/core/mat4.h"
#include "src/replays/viewport/renderer_state.h"

namespace vv {

// Draw calls and triangles of one frame (an indexed draw of n indices counts n / 3).
struct FrameCounters {
  uint32_t draws = 0;
  uint32_t tris = 0;
};

struct LitPassState {
  LitUniforms uniforms;
  uint32_t white_texture = 0;
  uint32_t bound_texture = 0;
  bool shadow_available = false;
  std::optional<bool> culling;
  bool identity_uploaded = false;
  std::optional<bool> is_grid, shadow_enabled, has_vertex_color;
  std::optional<uint8_t> alpha_mode;
};

struct SkinnedLitPassState {
  SkinnedLitUniforms uniforms;
  uint32_t white_texture = 0;
  uint32_t bound_texture = 0;
  std::optional<bool> culling;
};

// None when the lit program or its uniforms are missing.
std::optional<LitPassState> begin_lit_pass(const ViewportRendererState& state, const Mat4& view_projection,
                                           const Mat4& light_view_projection, const Vec3f& camera_position);

struct LitDraw {
  uint32_t vertex_array = 0;
  uint32_t index_count = 0;
  uint32_t texture = 0;  // callers pass the white texture for none
  std::array<float, 4> base_color{1, 1, 1, 1};
  Vec3f team_rim{};
  Mat4 model = kIdentityMat4;
  bool model_is_identity = true;
  bool is_grid = false;
  bool receive_shadow = false;
  bool has_vertex_color = true;
  uint8_t alpha_mode = 0;
  float alpha_cutoff = 0.5f;
  bool double_sided = false;
};
void draw_lit_mesh(LitPassState& pass, const LitDraw& draw, FrameCounters& counters);

// Binds the vertex array and draws its indexed triangles, counted; nothing for a name GL never made.
void draw_indexed_triangles(uint32_t vertex_array, uint32_t index_count, FrameCounters& counters);

std::optional<SkinnedLitPassState> begin_skinned_lit_pass(const ViewportRendererState& state,
                                                          const Mat4& view_projection,
                                                          const Mat4& light_view_projection,
                                                          const Vec3f& camera_position);
// Once per hero before its meshes.
void set_skinned_instance_uniforms(SkinnedLitPassState& pass, uint32_t bone_texture, const Mat4& model,
                                   const Vec3f& team_rim, bool receive_shadow);
void draw_skinned_lit_mesh(SkinnedLitPassState& pass, const GpuSkinnedMesh& mesh, FrameCounters& counters);

}  // namespace vv
