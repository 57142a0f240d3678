/*
 * Starts the frame's main pass and draws the opaque map into it. begin_main_pass_with_sky sets the
 * GL state and paints the sky, and draw_opaque_map then runs the lit program over the planned map
 * meshes, with a ground grid when no map is loaded. They belong in that order: the second relies
 * on the cleared depth, the enabled depth test and the polygon mode left by the first.
 * map_pass_input and map_item_draw translate between renderer state, map plan and lit draws.
 */
#include "src/render/main_pass.h"

#include <epoxy/gl.h>

#include <cmath>
#include <numbers>

#include "src/replays/viewport/map_pass_plan.h"

namespace vv {
namespace {

Vec3f sub(const Vec3f& a, const Vec3f& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3f cross(const Vec3f& a, const Vec3f& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

void draw_sky(const ViewportRendererState& s, const FrameView& view) {
  if (s.sky_program == 0 || !s.sky_uniforms) return;
  const SkyUniforms& u = *s.sky_uniforms;
  const Vec3f forward = normalize_or_zero(sub(view.target, view.eye));
  // Looking along -z, forward (0,0,-1) crossed with (0,1,0) gives right (1,0,0), and right crossed
  // with forward gives up (0,1,0).
  const Vec3f right = normalize_or_zero(cross(forward, {0, 1, 0}));
  const Vec3f up = normalize_or_zero(cross(right, forward));
  const float tan_half_fov = std::tan(clamp_fov_deg(view.fov_deg) * 0.5f * std::numbers::pi_v<float> / 180.0f);
  glUseProgram(s.sky_program);
  // Sent in both cases, because a program keeps its uniform values from the frame before.
  if (u.has_sky) glUniform1i(*u.has_sky, s.sky_texture != 0 ? 1 : 0);
  if (u.cam_fwd) glUniform3f(*u.cam_fwd, forward[0], forward[1], forward[2]);
  if (u.cam_right) glUniform3f(*u.cam_right, right[0], right[1], right[2]);
  if (u.cam_up) glUniform3f(*u.cam_up, up[0], up[1], up[2]);
  if (u.tan_half_fov) glUniform1f(*u.tan_half_fov, tan_half_fov);
  if (u.aspect) glUniform1f(*u.aspect, view.aspect);
  if (s.sky_texture != 0) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s.sky_texture);
    if (u.sky_tex) glUniform1i(*u.sky_tex, 0);
  }
  glBindVertexArray(s.sky_quad.vao);
  glDrawArrays(GL_TRIANGLES, 0, 6);
}

}  // namespace

MapPassInput map_pass_input(const ViewportRendererState& s) {
  MapPassInput in;
  in.overview = s.overview_meshes;
  in.ziplines = s.zipline_meshes;
  in.ropes = s.rope_meshes;
  in.tiles = &s.tile_meshes;
  in.map_textures = s.map_textures;
  in.rope_texture = s.rope_texture;
  in.white_texture = s.white_texture;
  in.grid = s.map_grid;
  return in;
}

LitDraw map_item_draw(const MapDrawItem& item) {
  const GpuMapMesh& m = *item.mesh;
  LitDraw d;
  d.vertex_array = m.vao;
  d.index_count = m.index_count;
  d.texture = item.texture;
  d.base_color = m.base_color;
  d.receive_shadow = item.receive_shadow;
  d.alpha_mode = m.alpha_mode;
  d.alpha_cutoff = m.alpha_cutoff;
  d.double_sided = m.double_sided;
  return d;
}

void begin_main_pass_with_sky(const ViewportRendererState& s, const FrameView& view, const MainPassTarget& t) {
  glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
  glViewport(t.viewport.left, t.viewport.bottom, t.viewport.width, t.viewport.height);
  glEnable(GL_SCISSOR_TEST);
  glScissor(t.clip.left, t.clip.bottom, t.clip.width, t.clip.height);
  glDisable(GL_BLEND);
  glFrontFace(GL_CCW);
  glCullFace(GL_BACK);
  glDisable(GL_CULL_FACE);
  // glClear obeys the depth mask, so with writes left off by an earlier pass the old depth would
  // stay.
  glDepthMask(GL_TRUE);
  glClear(GL_DEPTH_BUFFER_BIT);
  // With the test off the quad writes no depth either, so later geometry covers the sky at
  // whatever distance it lies.
  glDisable(GL_DEPTH_TEST);
  draw_sky(s, view);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glPolygonMode(GL_FRONT_AND_BACK, view.wireframe ? GL_LINE : GL_FILL);
}

void draw_opaque_map(const ViewportRendererState& s, const FrameView& view, bool shadow_pass_ran,
                     FrameCounters& counters) {
  auto pass = begin_lit_pass(s, view.view_projection, view.light_view_projection, view.eye);
  if (!pass) return;
  // Ziplines or ropes alone do not suppress the grid; one overview or tile mesh does.
  if (s.ground_plane_mesh && s.overview_meshes.empty() && s.tile_meshes.empty()) {
    const GpuMesh& g = *s.ground_plane_mesh;
    LitDraw d;
    d.vertex_array = g.vao;
    d.index_count = g.index_count;
    d.texture = g.texture != 0 ? g.texture : s.white_texture;
    d.base_color = g.base_color;
    d.model_is_identity = false;
    d.is_grid = true;
    d.has_vertex_color = g.has_vertex_color;
    d.alpha_mode = g.alpha_mode;
    d.alpha_cutoff = g.alpha_cutoff;
    d.double_sided = g.double_sided;
    draw_lit_mesh(*pass, d, counters);
  }
  const MapPassInput in = map_pass_input(s);
  const bool offset = !s.overview_meshes.empty();
  if (offset) {
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Pushes the overview away from the eye, so that tiles lying on the same surface win the
    // GL_LESS test.
    glPolygonOffset(1.5f, 4.0f);
  }
  bool offset_on = offset;
  for (const MapDrawItem& item : plan_opaque_map(in, view, shadow_pass_ran)) {
    // The offset ends at the first other layer and is not turned on again, so the plan has to list
    // the overview items first.
    if (offset_on && item.layer != MapLayer::Overview) {
      glDisable(GL_POLYGON_OFFSET_FILL);
      offset_on = false;
    }
    draw_lit_mesh(*pass, map_item_draw(item), counters);
  }
  if (offset_on) glDisable(GL_POLYGON_OFFSET_FILL);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

}  // namespace vv
