/*
 * Issues the lit draws for static and skinned meshes. A begin function binds the program, sends
 * the per-frame uniforms and returns a pass state with empty caches; the draw functions then
 * compare against those caches and send what changed. Skinned drawing has an extra step between
 * the two, which sets the values shared by one hero's meshes. Both paths end in
 * draw_indexed_triangles, which also does the counting.
 */
#include "src/render/lit_drawing.h"

#include <epoxy/gl.h>

namespace vv {
namespace {

// This and the setters below skip a uniform that has no location. The matrix is passed
// untransposed, in GL's column-major order.
void set_mat4(const UniformLocation& at, const Mat4& m) {
  if (at) glUniformMatrix4fv(*at, 1, GL_FALSE, m.data());
}
void set_vec3(const UniformLocation& at, const Vec3f& v) {
  if (at) glUniform3f(*at, v[0], v[1], v[2]);
}
void set_vec4(const UniformLocation& at, const std::array<float, 4>& v) {
  if (at) glUniform4f(*at, v[0], v[1], v[2], v[3]);
}
void set_int(const UniformLocation& at, int v) {
  if (at) glUniform1i(*at, v);
}
void set_float(const UniformLocation& at, float v) {
  if (at) glUniform1f(*at, v);
}

void set_culling(std::optional<bool>& cache, bool double_sided) {
  // An empty cache equals neither true nor false, so the first draw of a pass always sets the
  // state.
  if (cache == !double_sided) return;
  if (double_sided)
    glDisable(GL_CULL_FACE);
  else
    glEnable(GL_CULL_FACE);
  cache = !double_sided;
}

// An int uniform sent only when it differs from what the pass last sent.
void set_cached_flag(std::optional<bool>& cache, const UniformLocation& at, bool value) {
  if (cache == value) return;
  set_int(at, value ? 1 : 0);
  cache = value;
}

void bind_texture(uint32_t& bound, uint32_t texture) {
  // Zero also means that nothing has been bound yet in this pass, so a texture of 0 is bound every
  // time instead of being trusted as cached.
  if (texture == bound && texture != 0) return;
  glBindTexture(GL_TEXTURE_2D, texture);
  bound = texture;
}

// Leaves unit 1 active when there is a map; both callers switch back to unit 0, where the mesh
// textures are bound.
void bind_shadow_map(uint32_t shadow_texture, const UniformLocation& at) {
  if (shadow_texture == 0) return;
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, shadow_texture);
  set_int(at, 1);
}

}  // namespace

std::optional<LitPassState> begin_lit_pass(const ViewportRendererState& state, const Mat4& view_projection,
                                           const Mat4& light_view_projection, const Vec3f& camera_position) {
  if (state.lit_program == 0 || !state.lit_uniforms) return std::nullopt;
  // Starts with empty caches, so nothing is assumed about what an earlier pass left in GL.
  LitPassState pass;
  pass.uniforms = *state.lit_uniforms;
  pass.white_texture = state.white_texture;
  pass.shadow_available = state.shadow_depth_texture != 0;
  glUseProgram(state.lit_program);
  set_mat4(pass.uniforms.vp, view_projection);
  set_mat4(pass.uniforms.light_vp, light_view_projection);
  set_vec3(pass.uniforms.cam_pos, camera_position);
  set_int(pass.uniforms.tex, 0);
  bind_shadow_map(state.shadow_depth_texture, pass.uniforms.shadow_map);
  glActiveTexture(GL_TEXTURE0);
  return pass;
}

void draw_lit_mesh(LitPassState& pass, const LitDraw& d, FrameCounters& counters) {
  const LitUniforms& u = pass.uniforms;
  set_culling(pass.culling, d.double_sided);
  // Only a repeated identity is skipped. For identity, identity, moved, identity, the matrix is
  // sent for the first, third and fourth draws.
  if (!d.model_is_identity || !pass.identity_uploaded) set_mat4(u.model, d.model);
  pass.identity_uploaded = d.model_is_identity;
  set_vec4(u.base_color, d.base_color);
  set_vec3(u.team_rim, d.team_rim);
  set_cached_flag(pass.is_grid, u.is_grid, d.is_grid);
  // A mesh that wants shadows still gets the flag off when there is no depth texture to sample.
  set_cached_flag(pass.shadow_enabled, u.shadow_enabled, d.receive_shadow && pass.shadow_available);
  set_cached_flag(pass.has_vertex_color, u.has_vertex_color, d.has_vertex_color);
  if (pass.alpha_mode != d.alpha_mode) {
    set_int(u.alpha_mode, d.alpha_mode);
    pass.alpha_mode = d.alpha_mode;
  }
  set_float(u.alpha_cutoff, d.alpha_cutoff);
  bind_texture(pass.bound_texture, d.texture);
  draw_indexed_triangles(d.vertex_array, d.index_count, counters);
}

std::optional<SkinnedLitPassState> begin_skinned_lit_pass(const ViewportRendererState& state,
                                                          const Mat4& view_projection,
                                                          const Mat4& light_view_projection,
                                                          const Vec3f& camera_position) {
  if (state.skinned_program == 0 || !state.skinned_uniforms) return std::nullopt;
  SkinnedLitPassState pass;
  pass.uniforms = *state.skinned_uniforms;
  pass.white_texture = state.white_texture;
  const LitUniforms& u = pass.uniforms.lit;
  glUseProgram(state.skinned_program);
  set_mat4(u.vp, view_projection);
  set_mat4(u.light_vp, light_view_projection);
  set_vec3(u.cam_pos, camera_position);
  // These two switches are the same for all skinned meshes, so they are sent once here and not
  // cached per draw.
  set_int(u.is_grid, 0);
  set_int(u.has_vertex_color, 1);
  set_int(u.tex, 0);
  bind_shadow_map(state.shadow_depth_texture, u.shadow_map);
  set_int(pass.uniforms.bone_tex, 2);
  glActiveTexture(GL_TEXTURE0);
  return pass;
}

// The caller decides on shadows here, because the skinned pass state does not record whether a map
// exists.
void set_skinned_instance_uniforms(SkinnedLitPassState& pass, uint32_t bone_texture, const Mat4& model,
                                   const Vec3f& team_rim, bool receive_shadow) {
  const LitUniforms& u = pass.uniforms.lit;
  set_mat4(u.model, model);
  set_vec3(u.team_rim, team_rim);
  set_int(u.shadow_enabled, receive_shadow ? 1 : 0);
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, bone_texture);
  // draw_skinned_lit_mesh binds the mesh texture on the active unit; without this it would replace
  // the bone texture.
  glActiveTexture(GL_TEXTURE0);
}

// Relies on set_skinned_instance_uniforms having run for this hero. Culling and the texture are
// cached; the other values are sent for each mesh.
void draw_skinned_lit_mesh(SkinnedLitPassState& pass, const GpuSkinnedMesh& mesh, FrameCounters& counters) {
  const LitUniforms& u = pass.uniforms.lit;
  set_culling(pass.culling, mesh.double_sided);
  set_vec4(u.base_color, mesh.base_color);
  set_int(u.alpha_mode, mesh.alpha_mode);
  set_float(u.alpha_cutoff, mesh.alpha_cutoff);
  set_int(pass.uniforms.bone_offset, mesh.bone_offset);
  set_int(pass.uniforms.rigid_fallback_idx, static_cast<int>(mesh.rigid_fallback_index));
  // The white texture takes the place of a missing one, as callers of the static path do
  // themselves.
  bind_texture(pass.bound_texture, mesh.texture != 0 ? mesh.texture : pass.white_texture);
  draw_indexed_triangles(mesh.vao, mesh.index_count, counters);
}

void draw_indexed_triangles(uint32_t vertex_array, uint32_t index_count, FrameCounters& counters) {
  glBindVertexArray(vertex_array);
  // A name GL never made: its bind raised the error that ends the frame; drawing with the previous
  // vertex array could read past its buffers.
  if (!glIsVertexArray(vertex_array)) return;
  // The null pointer is offset 0 in the index buffer recorded by the vertex array. Counting comes
  // after the draw, so a skipped mesh adds nothing; 36 indices add 12 triangles.
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(index_count), GL_UNSIGNED_INT, nullptr);
  counters.draws += 1;
  counters.tris += index_count / 3;
}

}  // namespace vv
