/*
 * Builds the glow triangles for orbs, tracers and ability casts on the CPU, then streams them to
 * one buffer and draws them additively. The vertex list lives in the renderer state so its memory
 * is reused from frame to frame. A second function puts GL into a fixed state at the end of a
 * paint.
 */
#include <epoxy/gl.h>

#include <algorithm>

#include "src/render/frame_passes.h"
#include "src/replays/viewport/frame_effects.h"

namespace vv {

void draw_effects_pass(ViewportRendererState& s, const ReplayViewportScene& scene, const FrameView& view,
                       FrameCounters& counters) {
  std::vector<float>& list = s.effect_vertices;
  list.clear();
  if (!scene_has_effects(scene) || s.effects_program == 0 || !s.effects_uniforms || s.effects_buffers.vao == 0 ||
      s.effects_buffers.vbo == 0)
    return;
  // An estimate for the reservation: 2 orbs, 3 tracers and 1 cast give 12 + 54 + 90 = 156
  // vertices, capped at kMaxEffectVertices.
  const size_t wanted = 6 * (scene.show_units ? scene.orbs.size() : 0) +
                        (scene.show_vfx ? 18 * scene.tracers.size() + 90 * scene.ability_casts.size() : 0);
  list.reserve(std::min(wanted, kMaxEffectVertices) * kEffectVertexFloats);
  build_frame_effects(list, scene, view.eye);
  if (list.empty()) return;

  const EffectsUniforms& u = *s.effects_uniforms;
  glUseProgram(s.effects_program);
  if (u.vp) glUniformMatrix4fv(*u.vp, 1, GL_FALSE, view.view_projection.data());
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, s.glow_texture != 0 ? s.glow_texture : s.white_texture);
  if (u.glow_tex) glUniform1i(*u.glow_tex, 0);
  if (u.has_glow_tex) glUniform1i(*u.has_glow_tex, s.glow_texture != 0 ? 1 : 0);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glEnable(GL_DEPTH_TEST);
  // Effects are still tested against the depth already drawn, but do not hide one another.
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glBindVertexArray(s.effects_buffers.vao);
  glBindBuffer(GL_ARRAY_BUFFER, s.effects_buffers.vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(list.size() * sizeof(float)), list.data(), GL_STREAM_DRAW);
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(list.size() / kEffectVertexFloats));
  counters.draws += 1;
  counters.tris += static_cast<uint32_t>(list.size() / (3 * kEffectVertexFloats));
  glDepthMask(GL_TRUE);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // The data is in the GL buffer by now; clearing keeps the vector's capacity.
  list.clear();
}

// Sets each value outright, so the result does not depend on which passes ran or returned early.
void finish_frame_gl_state(const GlPixelRect& clip) {
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_TRUE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glBindVertexArray(0);
  glUseProgram(0);
  glEnable(GL_SCISSOR_TEST);
  glScissor(clip.left, clip.bottom, clip.width, clip.height);
}

}  // namespace vv
