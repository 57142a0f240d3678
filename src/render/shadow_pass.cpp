/*
 * Renders the scene's shadow casters into the depth map as the light sees them, static ones first
 * and skinned heroes second, each group with its own program. The shadow framebuffer, its viewport
 * and the changed depth, blend and cull state remain set on return, so the caller must restore
 * what it needs.
 */
#include <epoxy/gl.h>

#include "src/render/frame_passes.h"
#include "src/replays/viewport/shadow_casters.h"

namespace vv {
namespace {

void set_mat4(const UniformLocation& at, const Mat4& m) {
  if (at) glUniformMatrix4fv(*at, 1, GL_FALSE, m.data());
}
void set_int(const UniformLocation& at, int v) {
  if (at) glUniform1i(*at, v);
}

}  // namespace

// False means there is no map to sample. True means the map was at least cleared, even if no
// program was there to draw casters.
bool draw_shadow_pass(const ViewportRendererState& s, const ReplayViewportScene& scene, const FrameView& view,
                      FrameCounters& counters) {
  if (s.shadow_framebuffer == 0) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, s.shadow_framebuffer);
  glViewport(0, 0, SHADOW_MAP_SIZE, SHADOW_MAP_SIZE);
  // glClear obeys the scissor box and the depth mask, so both must be set before the clear below.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDepthMask(GL_TRUE);
  glDisable(GL_CULL_FACE);
  glClear(GL_DEPTH_BUFFER_BIT);

  const ShadowCasters casters = choose_shadow_casters(s, scene, view.focus);
  if (s.depth_program == 0 || !s.depth_uniforms) return true;
  const DepthUniforms& u = *s.depth_uniforms;
  glUseProgram(s.depth_program);
  set_mat4(u.light_vp, view.light_view_projection);
  set_mat4(u.model, kIdentityMat4);
  for (const GpuMapMesh* m : casters.overview) draw_indexed_triangles(m->vao, m->index_count, counters);
  for (const StaticHeroCaster& h : casters.static_heroes) {
    set_mat4(u.model, h.matrix);
    if (h.model) {
      for (const GpuMesh& m : h.model->meshes) draw_indexed_triangles(m.vao, m.index_count, counters);
    } else {
      // A caster without a model uses the shared proxy mesh, which must exist by then.
      draw_indexed_triangles(s.hero_proxy_mesh->vao, s.hero_proxy_mesh->index_count, counters);
    }
  }
  if (s.skinned_depth_program == 0 || !s.skinned_depth_uniforms || casters.skinned_heroes.empty()) return true;
  const SkinnedDepthUniforms& k = *s.skinned_depth_uniforms;
  glUseProgram(s.skinned_depth_program);
  set_mat4(k.light_vp, view.light_view_projection);
  // The sampler value 2 has to match GL_TEXTURE2 below.
  set_int(k.bone_tex, 2);
  for (const SkinnedHeroCaster& h : casters.skinned_heroes) {
    set_mat4(k.model, h.matrix);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, h.bone_texture);
    for (const GpuSkinnedMesh& m : h.rig->meshes) {
      // Blended meshes cast no shadow.
      if (m.alpha_mode == 2) continue;
      set_int(k.bone_offset, m.bone_offset);
      set_int(k.rigid_fallback_idx, static_cast<int>(m.rigid_fallback_index));
      draw_indexed_triangles(m.vao, m.index_count, counters);
    }
  }
  glActiveTexture(GL_TEXTURE0);
  return true;
}

}  // namespace vv
