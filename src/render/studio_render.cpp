/*
 * Draws a studio frame as a fixed sequence of GL passes: a depth map from the key light, the
 * backdrop into an offscreen target, an optional two-step blur, a copy into the GUI's framebuffer,
 * then the hero on top. render_studio_viewport fills one Frame with camera, light matrix and
 * lighting, and the shadow and lit passes both read it, so they agree on where the light stands.
 * For a lit draw set_lighting_uniforms comes first, because it selects the program;
 * set_material_uniforms then binds one mesh and draws it. GL state carries over between passes, so
 * moving one means checking the depth, blend and scissor state it inherits.
 */
#include "src/render/studio_render.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "src/core/mat4.h"
#include "src/render/studio_gl.h"
#include "src/studio/map_lights.h"
#include "src/studio/showcase.h"
#include "src/studio/studio_lighting.h"

namespace vv {
namespace {

using Lights = std::vector<studio::ExtractedMapLight>;

// Gives -1 for a uniform the linked program doesn't have or use, and the setters below then skip
// the write. glUniform* writes to the program in use, not to `p`, so glUseProgram(p) must come
// before them.
GLint loc(uint32_t program, const char* name) { return glGetUniformLocation(program, name); }
void set_i(uint32_t p, const char* n, int v) {
  if (const GLint l = loc(p, n); l >= 0) glUniform1i(l, v);
}
void set_f(uint32_t p, const char* n, float v) {
  if (const GLint l = loc(p, n); l >= 0) glUniform1f(l, v);
}
void set_v2(uint32_t p, const char* n, float x, float y) {
  if (const GLint l = loc(p, n); l >= 0) glUniform2f(l, x, y);
}
void set_v3(uint32_t p, const char* n, const std::array<float, 3>& v) {
  if (const GLint l = loc(p, n); l >= 0) glUniform3f(l, v[0], v[1], v[2]);
}
void set_v4(uint32_t p, const char* n, const std::array<float, 4>& v) {
  if (const GLint l = loc(p, n); l >= 0) glUniform4f(l, v[0], v[1], v[2], v[3]);
}
void set_m4(uint32_t p, const char* n, const Mat4& m) {
  if (const GLint l = loc(p, n); l >= 0) glUniformMatrix4fv(l, 1, GL_FALSE, m.data());
}
// Four floats make one array element: 12 floats upload 3 vec4s. An empty list leaves the old array
// contents in place, which the lit shader never reads because uMapLightCount is then 0.
void set_v4_array(uint32_t p, const char* n, const std::vector<float>& v) {
  if (v.empty()) return;
  if (const GLint l = loc(p, n); l >= 0) glUniform4fv(l, GLsizei(v.size() / 4), v.data());
}

Vec3f sub(const Vec3f& a, const Vec3f& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3f cross(const Vec3f& a, const Vec3f& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(const Vec3f& a, const Vec3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Column-major view matrix with the camera looking down -z. From eye (0,0,5) to the origin, f is
// (0,0,-1), s is (1,0,0), u is (0,1,0) and m[14] is -5, so the target lands 5 units ahead. The
// view must not be vertical: the cross product with the y axis would be zero and leave no right
// vector.
Mat4 look_at(const Vec3f& eye, const Vec3f& target) {
  const Vec3f f = normalize_or_zero(sub(target, eye));
  const Vec3f s = normalize_or_zero(cross(f, {0, 1, 0}));
  const Vec3f u = cross(s, f);
  Mat4 m = kIdentityMat4;
  m[0] = s[0], m[4] = s[1], m[8] = s[2], m[12] = -dot(s, eye);
  m[1] = u[0], m[5] = u[1], m[9] = u[2], m[13] = -dot(u, eye);
  m[2] = -f[0], m[6] = -f[1], m[10] = -f[2], m[14] = dot(f, eye);
  return m;
}

// Maps view depth to 0..1 after the divide by w: a point at distance n gets 0, one at `far` gets
// 1. `c` is the cotangent of half the vertical field of view, so 90 degrees gives 1. Both fov_deg
// and aspect must be above zero.
Mat4 perspective(float fov_deg, float aspect) {
  constexpr float n = 0.05f, far = 950.0f;
  const float half = fov_deg * 0.017453292f * 0.5f;
  const float c = std::cos(half) / std::sin(half);
  Mat4 m{};
  m[0] = c / aspect;
  m[5] = c;
  m[10] = far / (n - far);
  m[11] = -1.0f;
  m[14] = n * far / (n - far);
  return m;
}

// Values computed once per paint and shared by the passes. `vp` takes world space to the camera's
// clip space, `light` takes it to the shadow map's, and `lights` is the choice made from the
// stage's lights for this eye and direction.
struct Frame {
  Mat4 vp, light;
  Vec3f eye;
  StudioLighting lighting;
  Lights lights;
};

// Selects the lit program and sets what stays the same for a whole mesh list. `grid` turns off
// shadow, sky and map lights; `background` turns on the exposure and contact shading that the hero
// goes without.
void set_lighting_uniforms(const StudioViewport& v, const Frame& fr, uint32_t sky, const Lights& lights, bool grid,
                           bool background) {
  const uint32_t p = v.lit_program;
  const StudioLighting& l = fr.lighting;
  glUseProgram(p);
  set_m4(p, "uVP", fr.vp);
  set_m4(p, "uLightVP", fr.light);
  set_m4(p, "uModel", kIdentityMat4);
  set_v3(p, "uCamPos", fr.eye);
  set_v3(p, "uKeyDir", l.key_dir);
  set_v3(p, "uKeyCol", l.key_color);
  set_v3(p, "uFillDir", l.fill_dir);
  set_v3(p, "uFillCol", l.fill_color);
  set_v3(p, "uRimCol", l.rim_color);
  set_v3(p, "uSkyAmb", l.sky_ambient);
  set_v3(p, "uGroundAmb", l.ground_ambient);
  set_v3(p, "uPointPos", l.point_pos);
  set_v3(p, "uPointCol", l.point_color);
  set_f(p, "uPointRadius", l.point_radius);
  set_v3(p, "uFogCol", l.fog_color);
  set_f(p, "uFogDensity", l.fog_density);
  set_f(p, "uBgExposure", background ? l.bg_exposure : 1.0f);
  set_i(p, "uIsBg", background ? 1 : 0);
  set_i(p, "uContactAo", background && l.contact_ao ? 1 : 0);
  set_i(p, "uIsGrid", grid ? 1 : 0);
  set_i(p, "uHasShadow", v.shadow_texture != 0 && !grid ? 1 : 0);
  glActiveTexture(GL_TEXTURE2);
  // The sampler gets a real texture even when there is no shadow map; uHasShadow is what keeps the
  // shader from using it. The sky on unit 3 works the same way.
  glBindTexture(GL_TEXTURE_2D, v.shadow_texture ? v.shadow_texture : v.white_texture);
  set_i(p, "uShadowMap", 2);
  set_i(p, "uHasSky", sky != 0 && !grid ? 1 : 0);
  set_v3(p, "uSkyTint", l.sky_tint);
  glActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_2D, sky ? sky : v.white_texture);
  set_i(p, "uSkyTex", 3);
  // The shader's light arrays hold 24 entries, so kMaxMapLights must not exceed that.
  const size_t count = grid ? 0 : std::min(lights.size(), kMaxMapLights);
  set_i(p, "uMapLightCount", int(count));
  // Each light is packed into three vec4s, with range and cone cosines in the w slots. Colour is
  // multiplied by intensity here: (1, 0.5, 0) at intensity 4 is sent as (4, 2, 0). A cos_outer of
  // -1.5 or less makes the shader skip the cone test.
  std::vector<float> pos_range, dir_cos, col_cos;
  for (size_t i = 0; i < count; ++i) {
    const auto& m = lights[i];
    pos_range.insert(pos_range.end(), {m.pos[0], m.pos[1], m.pos[2], m.range});
    dir_cos.insert(dir_cos.end(), {m.dir[0], m.dir[1], m.dir[2], m.cos_inner});
    col_cos.insert(col_cos.end(),
                   {m.color[0] * m.intensity, m.color[1] * m.intensity, m.color[2] * m.intensity, m.cos_outer});
  }
  set_v4_array(p, "uMapLightPosRange", pos_range);
  set_v4_array(p, "uMapLightDirCosIn", dir_cos);
  set_v4_array(p, "uMapLightColCosOut", col_cos);
}

// Sets one mesh's material and draws it, with the lit program already in use. The texture flags
// are written both ways, 0 as well as 1, because uniforms keep the previous mesh's values.
void set_material_uniforms(const StudioViewport& v, const StudioGpuMesh& m) {
  const uint32_t p = v.lit_program;
  set_v4(p, "uBaseColor", m.base_color);
  set_f(p, "uMetallic", m.metallic);
  set_f(p, "uRoughness", std::clamp(m.roughness, 0.12f, 1.0f));
  set_i(p, "uAlphaMode", m.alpha_mode);
  set_f(p, "uAlphaCutoff", m.alpha_cutoff);
  set_i(p, "uUnlit", m.unlit);
  set_v3(p, "uEmissiveFactor", m.emissive);
  set_i(p, "uHasEmissiveTex", m.emissive_texture ? 1 : 0);
  set_i(p, "uHasVertexColor", m.color_buffer ? 1 : 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, m.base_texture ? m.base_texture : v.white_texture);
  set_i(p, "uTex", 0);
  set_i(p, "uHasNormal", m.normal_texture ? 1 : 0);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, m.normal_texture ? m.normal_texture : v.flat_normal_texture);
  set_i(p, "uNormalTex", 1);
  glActiveTexture(GL_TEXTURE4);
  glBindTexture(GL_TEXTURE_2D, m.emissive_texture ? m.emissive_texture : v.white_texture);
  set_i(p, "uEmissiveTex", 4);
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(m.vao);
  // Constant white for aColor, used where the vertex array has no colour array enabled. This value
  // belongs to the context rather than the vertex array, so it is set again for each such mesh.
  if (!m.color_buffer) glVertexAttrib4f(3, 1.0f, 1.0f, 1.0f, 1.0f);
  glDrawElements(GL_TRIANGLES, GLsizei(m.index_count), GL_UNSIGNED_INT, nullptr);
}

// Draws opaque and cutout meshes first with depth writes on, then the blended ones in the order
// studio_blend_order gives for this eye. Blended meshes are still tested against the opaque depth
// but write none, so one transparent surface can't cut away another. The caller enables the depth
// test.
void draw_studio_mesh_list(const StudioViewport& v, const std::vector<StudioGpuMesh>& meshes, const Frame& fr,
                           uint32_t sky, bool background) {
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  set_lighting_uniforms(v, fr, sky, fr.lights, false, background);
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
  std::vector<size_t> blended;
  std::vector<std::array<float, 3>> centers;
  for (size_t i = 0; i < meshes.size(); ++i) {
    if (meshes[i].alpha_mode == 2) {
      blended.push_back(i);
      centers.push_back(meshes[i].center);  // the model matrix is the identity
    } else {
      set_material_uniforms(v, meshes[i]);
    }
  }
  if (!blended.empty()) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    // `k` indexes `centers`, not `meshes`, and `blended` maps it back: if meshes 1 and 4 are
    // blended, k = 1 means mesh 4.
    for (size_t k : studio_blend_order(centers, fr.eye)) set_material_uniforms(v, meshes[blended[k]]);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
  }
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

void draw_quad(const StudioViewport& v) {
  glBindVertexArray(v.quad_vao);
  glDrawArrays(GL_TRIANGLES, 0, 6);
}

// Renders depth as seen from the key light. It leaves its own framebuffer and viewport bound, so
// the caller must set both again before drawing anything else.
void shadow_pass(const StudioViewport& v, const Frame& fr) {
  if (!v.shadow_framebuffer || !v.shadow_program) return;
  // Scissor and depth mask also govern glClear: a leftover scissor box would clear part of the
  // map, and a masked depth buffer would not clear at all.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glBindFramebuffer(GL_FRAMEBUFFER, v.shadow_framebuffer);
  glViewport(0, 0, GLsizei(kShadowMapSize), GLsizei(kShadowMapSize));
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_POLYGON_OFFSET_FILL);
  // Pushes the stored depths away from the light so that surfaces don't shadow themselves; the lit
  // shader subtracts a small bias of its own on top.
  glPolygonOffset(2.2f, 4.0f);
  glUseProgram(v.shadow_program);
  set_m4(v.shadow_program, "uLightVP", fr.light);
  set_m4(v.shadow_program, "uModel", kIdentityMat4);
  auto cast = [](const std::vector<StudioGpuMesh>& list) {
    for (const StudioGpuMesh& m : list) {
      // The shadow program samples no textures, so cutout and blended meshes would cast solid
      // shadows; they cast none instead.
      if (m.alpha_mode != 0) continue;
      glBindVertexArray(m.vao);
      glDrawElements(GL_TRIANGLES, GLsizei(m.index_count), GL_UNSIGNED_INT, nullptr);
    }
  };
  // A stage that brings its own lights casts no key-light shadow; the hero still does.
  if (v.stage_lights.empty()) cast(v.stage_meshes);
  cast(v.hero_meshes);
  glDisable(GL_POLYGON_OFFSET_FILL);
}

}  // namespace

void render_studio_viewport(StudioViewport& v, const PaintInfo& info) {
  // Read before set-up and uploads, which may bind other framebuffers. It is bound again after
  // them, so the early return for a tiny widget also leaves the GUI's framebuffer current.
  GLint gui_fb = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &gui_fb);
  if (!ensure_studio_setup(v)) return;
  consume_studio_pending(v);
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(gui_fb));

  const StudioPixelRects px = studio_pixel_rects(info);
  if (px.widget.width < 5 || px.widget.height < 5) return;

  const StudioViewParams& view = v.orbit_view;
  const Vec3f eye = studio_eye(view);
  const Vec3f target = view.target;
  const auto [tw, th] = studio_target_size(float(px.widget.width), float(px.widget.height));
  ensure_offscreen_target(v.scene_target, tw, th, true);
  ensure_offscreen_target(v.blur_target_a, tw, th, false);
  ensure_offscreen_target(v.blur_target_b, tw, th, false);

  // Taken from the widget and not from the capped target, so the stretched background and the
  // full-resolution hero share one projection and line up.
  const float aspect = float(px.widget.width) / float(px.widget.height);
  Frame fr;
  fr.eye = eye;
  fr.vp = multiply(perspective(view.fov_deg, aspect), look_at(eye, target));
  const Vec3f fwd = normalize_or_zero(sub(target, eye));
  fr.lights = choose_map_lights(v.stage_lights, eye, fwd);
  fr.lighting = build_studio_lighting(v.light_params, eye[0], eye[2], target, !v.stage_lights.empty());
  // Needs key_dir, so the lighting has to be built before this.
  fr.light = shadow_light_matrix(target, fr.lighting.key_dir, 13.5f, 32.0f);

  shadow_pass(v, fr);

  // The background into the scene target.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
  glBindFramebuffer(GL_FRAMEBUFFER, v.scene_target.framebuffer);
  glViewport(0, 0, GLsizei(tw), GLsizei(th));
  glClearColor(0.02f, 0.024f, 0.035f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // With the depth test off the sky quad writes no depth either, so the stage drawn next is
  // compared with the cleared buffer alone.
  glDisable(GL_DEPTH_TEST);
  {
    const uint32_t p = v.sky_program;
    const StudioLighting& l = fr.lighting;
    glUseProgram(p);
    set_v3(p, "uTop", l.sky_top);
    set_v3(p, "uBot", l.sky_bottom);
    set_v3(p, "uSkyTint", l.sky_tint);
    set_f(p, "uSkyExposure", l.sky_exposure);
    set_i(p, "uHasSky", v.stage_sky_texture ? 1 : 0);
    // The same right and up axes as look_at, so the sky turns together with the meshes.
    const Vec3f right = normalize_or_zero(cross(fwd, {0, 1, 0}));
    set_v3(p, "uCamFwd", fwd);
    set_v3(p, "uCamRight", right);
    set_v3(p, "uCamUp", normalize_or_zero(cross(right, fwd)));
    set_f(p, "uTanHalfFov", std::tan(view.fov_deg * 0.017453292f * 0.5f));
    set_f(p, "uAspect", std::max(aspect, 0.1f));
    if (v.stage_sky_texture) {
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, v.stage_sky_texture);
      set_i(p, "uSkyTex", 0);
    }
    draw_quad(v);
  }
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  if (!v.stage_meshes.empty()) {
    draw_studio_mesh_list(v, v.stage_meshes, fr, v.stage_sky_texture, true);
  } else if (v.stage_sky_texture == 0 && v.grid_mesh) {
    // The floor plate is drawn only without a stage and without a sky texture. The material call
    // is what issues the draw.
    set_lighting_uniforms(v, fr, 0, {}, true, true);
    set_material_uniforms(v, *v.grid_mesh);
  }

  // Blur.
  const StudioRenderTarget* picture = &v.scene_target;
  const float strength = studio_blur_strength(view.blur_percent);
  if (strength > kStudioBlurThreshold) {
    glDisable(GL_DEPTH_TEST);
    const uint32_t p = v.blur_program;
    glUseProgram(p);
    set_i(p, "uTex", 0);
    set_f(p, "uVignette", 0.0f);
    glBindFramebuffer(GL_FRAMEBUFFER, v.blur_target_a.framebuffer);
    glViewport(0, 0, GLsizei(tw), GLsizei(th));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, v.scene_target.color_texture);
    // One texel along x, then one along y in the second pass. Strength 1 spaces the taps 2.5
    // texels apart, and six taps a side reach 15 texels. uRadius is not set again because it
    // persists. Two targets are needed since a texture can't be sampled while it is being drawn
    // to.
    set_v2(p, "uDir", 1.0f / float(tw), 0.0f);
    set_f(p, "uRadius", strength * 2.5f);
    draw_quad(v);
    glBindFramebuffer(GL_FRAMEBUFFER, v.blur_target_b.framebuffer);
    glBindTexture(GL_TEXTURE_2D, v.blur_target_a.color_texture);
    set_v2(p, "uDir", 0.0f, 1.0f / float(th));
    draw_quad(v);
    picture = &v.blur_target_b;
  }

  // Composite with the vignette into the widget.
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(gui_fb));
  glViewport(px.widget.left, px.widget.bottom, px.widget.width, px.widget.height);
  // The viewport places the whole widget, while the scissor limits drawing to its visible part.
  glEnable(GL_SCISSOR_TEST);
  glScissor(px.clip.left, px.clip.bottom, px.clip.width, px.clip.height);
  glDisable(GL_DEPTH_TEST);
  if (picture->framebuffer) {
    const uint32_t p = v.blur_program;
    glUseProgram(p);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, picture->color_texture);
    set_i(p, "uTex", 0);
    set_v2(p, "uDir", 0.0f, 0.0f);
    // A zero radius makes the blur shader a plain copy, so this step only scales the picture up
    // and adds the vignette.
    set_f(p, "uRadius", 0.0f);
    set_f(p, "uVignette", 0.2f);
    draw_quad(v);
  }

  // The hero, sharp, over the picture.
  if (!v.hero_meshes.empty()) {
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    // Drops any depth already in the GUI's framebuffer, within the scissor box. Stage depth stays
    // in the offscreen target, so the stage never hides the hero.
    glClear(GL_DEPTH_BUFFER_BIT);
    draw_studio_mesh_list(v, v.hero_meshes, fr, v.stage_sky_texture, false);
  }

  // The state the GUI's renderer expects.
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(gui_fb));
  // Unit 0 comes last so that it is left as the active one.
  for (GLenum unit : {GL_TEXTURE4, GL_TEXTURE3, GL_TEXTURE2, GL_TEXTURE1, GL_TEXTURE0}) {
    glActiveTexture(unit);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glDepthMask(GL_TRUE);
  glEnable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glBindVertexArray(0);
  glUseProgram(0);
  glEnable(GL_SCISSOR_TEST);
  glScissor(px.clip.left, px.clip.bottom, px.clip.width, px.clip.height);
}

void paint_studio_viewport(StudioViewport& viewport, const PaintInfo& info) {
  with_viewport_locked(viewport, [&](StudioViewport& v) { render_studio_viewport(v, info); });
}

}  // namespace vv
