/*
 * Paints one frame of the replay viewport into the framebuffer the GUI has bound, setting up GL
 * resources on the first call. A frame uploads waiting assets, computes the view, poses the heroes
 * and then runs the shadow, sky, map, object, blend and effects passes in that order. The renderer
 * state carries resources, statistics and errors from frame to frame. GL errors are collected
 * between stages, so a failure carries the name of its phase, and once setup_error is set later
 * calls return without drawing.
 */
#include "src/render/replay_renderer.h"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <array>
#include <chrono>
#include <limits>
#include <string_view>

#include "src/render/asset_upload.h"
#include "src/render/frame_passes.h"
#include "src/render/gl_errors.h"
#include "src/render/gl_resources.h"
#include "src/render/hero_posing_pass.h"
#include "src/render/lit_drawing.h"
#include "src/render/main_pass.h"
#include "src/render/model_upload.h"
#include "src/render/object_pass.h"
#include "src/render/replay_shaders.h"
#include "src/render/shader_program.h"
#include "src/replays/models_cache/placeholders.h"
#include "src/replays/viewport/ability_items.h"
#include "src/replays/viewport/frame_view.h"
#include "src/replays/viewport/hero_figure.h"
#include "src/replays/viewport/viewport_camera.h"
#include "src/replays/viewport/viewport_scene.h"

namespace vv {
namespace {

// Fails to compile on purpose; the break_lit_shader option uses it to bring about a set-up
// failure.
constexpr std::string_view kBrokenVertexShader = "#version 330 core\nvoid main() { not a shader; }\n";

// The first failure stops the viewport for good.
bool record_gl_error(ViewportRendererState& s, std::string_view phase) {
  if (auto error = take_gl_error(phase)) {
    s.setup_error = std::move(*error);
    return true;
  }
  return false;
}

bool check_gl_version(ViewportRendererState& s) {
  // The version is major times ten plus minor: 46 stands for 4.6, split below by / 10 and % 10.
  // The profile mask is asked for only from 3.3 on, because older contexts may not know the query.
  // A compatibility context is refused too, so the message can show a version that is itself high
  // enough.
  const int version = epoxy_gl_version();
  bool core = epoxy_is_desktop_gl() && version >= 33;
  if (core) {
    GLint mask = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
    core = (mask & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
  }
  if (!core) s.setup_error = fmt::format("OpenGL 3.3 core is required (context offers {}.{})", version / 10, version % 10);
  return core;
}

// The six programs in building order; the first failure ends the set-up.
bool build_programs(ViewportRendererState& s, const ReplayRendererOptions& options) {
  // Writes the program name only on success; a failed build leaves it as it was and stores the
  // message.
  const auto build = [&](std::string_view vs, std::string_view fs, uint32_t& program) {
    auto built = build_shader_program(vs, fs);
    if (!built) {
      s.setup_error = built.error();
      return false;
    }
    program = *built;
    return true;
  };
  namespace sh = replay_shaders;
  // The lit program also marks the set-up as begun, since render_replay_viewport tests it for 0.
  // Its fragment shader is shared with the skinned program, as the two depth programs share
  // theirs.
  if (!build(options.break_lit_shader ? kBrokenVertexShader : sh::lit_vertex(), sh::lit_fragment(), s.lit_program))
    return false;
  s.lit_uniforms = lookup_lit_uniforms(s.lit_program);
  if (!build(sh::skinned_vertex(), sh::lit_fragment(), s.skinned_program)) return false;
  s.skinned_uniforms = lookup_skinned_lit_uniforms(s.skinned_program);
  if (!build(sh::depth_vertex(), sh::depth_fragment(), s.depth_program)) return false;
  s.depth_uniforms = lookup_depth_uniforms(s.depth_program);
  if (!build(sh::skinned_depth_vertex(), sh::depth_fragment(), s.skinned_depth_program)) return false;
  s.skinned_depth_uniforms = lookup_skinned_uniforms(s.skinned_depth_program);
  if (!build(sh::sky_vertex(), sh::sky_fragment(), s.sky_program)) return false;
  s.sky_uniforms = lookup_sky_uniforms(s.sky_program);
  if (!build(sh::effects_vertex(), sh::effects_fragment(), s.effects_program)) return false;
  s.effects_uniforms = lookup_effects_uniforms(s.effects_program);
  return true;
}

// A framebuffer with a 1024² depth texture; without a complete one the renderer has no shadows.
void make_shadow_map(ViewportRendererState& s, bool refuse) {
  GLuint fb = 0, tex = 0;
  glGenFramebuffers(1, &fb);
  glGenTextures(1, &tex);
  // A name left at 0 was not created; the other one, if made, must not leak.
  if (fb == 0 || tex == 0) {
    if (fb != 0) glDeleteFramebuffers(1, &fb);
    if (tex != 0) glDeleteTextures(1, &tex);
    return;
  }
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, SHADOW_MAP_SIZE, SHADOW_MAP_SIZE, 0, GL_DEPTH_COMPONENT,
               GL_FLOAT, nullptr);
  // The default minifying filter expects mipmaps, and with level 0 alone the texture would be
  // incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, tex, 0);
  // There is no colour attachment, so drawing and reading colour are turned off; otherwise the
  // completeness check could fail.
  glDrawBuffer(GL_NONE);
  glReadBuffer(GL_NONE);
  // The two names are stored together or not at all, so shadow code finds both or neither. The
  // refuse flag takes the failure path even with a complete framebuffer.
  if (!refuse && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    s.shadow_framebuffer = fb;
    s.shadow_depth_texture = tex;
  } else {
    glDeleteFramebuffers(1, &fb);
    glDeleteTextures(1, &tex);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

struct Attribute {
  GLuint location;
  GLint size;
  // In bytes, held as an integer because GL takes buffer offsets in the form of a pointer.
  uintptr_t offset;
};

// A vertex array and one buffer with float attributes; data only when given.
bool make_vertex_array(VertexArrayBuffer& out, std::span<const float> data, GLsizei stride,
                       std::span<const Attribute> attributes) {
  glGenVertexArrays(1, &out.vao);
  glGenBuffers(1, &out.vbo);
  if (out.vao == 0 || out.vbo == 0) return false;
  glBindVertexArray(out.vao);
  glBindBuffer(GL_ARRAY_BUFFER, out.vbo);
  // Without data the buffer stays without storage. The attribute pointers can be set all the same,
  // as they record the buffer's name and layout, not its contents.
  if (!data.empty())
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
  for (const Attribute& a : attributes) {
    glEnableVertexAttribArray(a.location);
    glVertexAttribPointer(a.location, a.size, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(a.offset));
  }
  glBindVertexArray(0);
  return true;
}

template <class Kind>
void upload_placeholders(GpuModelMap& out, uint8_t first, uint8_t last, CachedModel (*build)(Kind),
                         int64_t max_texture) {
  // The counter is wider than the bounds: a uint8_t would wrap at 255 and never pass a last of
  // 255.
  for (uint32_t k = first; k <= last; ++k) {
    GpuModel model = upload_model(build(static_cast<Kind>(k)).meshes, max_texture);
    const auto [it, fresh] = out.try_emplace(static_cast<uint8_t>(k));
    if (!fresh) delete_gpu_model(it->second);
    it->second = std::move(model);
  }
}

// The ground plane, the hero figure and the placeholder models of every kind; a failed upload
// leaves its piece out.
void set_up_models_and_placeholders(ViewportRendererState& s) {
  const int64_t max_texture = gl_max_texture_size();
  s.ground_plane_mesh = upload_v1_mesh_textured(build_ground_plane_mesh(), max_texture);
  // upload_v1_mesh answers every mesh in mask mode, and the ground must not be cut out by alpha.
  if (s.ground_plane_mesh) s.ground_plane_mesh->alpha_mode = kAlphaOpaque;
  s.hero_proxy_mesh = upload_v1_mesh_textured(build_hero_placeholder_mesh(), max_texture);
  // Kind 17, a unit of a class the lists do not name, has no model: only its plain figure.
  upload_placeholders(s.npc_placeholders, 0, 17, &build_npc_placeholder_model, max_texture);
  upload_placeholders(s.prop_placeholders, 0, 3, &build_world_prop_placeholder_model, max_texture);
  upload_placeholders(s.orb_placeholders, 0, 3, &build_orb_placeholder_model, max_texture);
  // Both bounds are included: 0 to 3 makes four models and 1 to 26 makes twenty-six, so ability
  // kind 0 gets no placeholder.
  upload_placeholders(s.ability_placeholders, 1, 26, &build_ability_placeholder_model, max_texture);
}

// Runs from the essential to the optional. A wrong context, a failed program, white texture or
// vertex array ends it with setup_error; a missing shadow map or placeholder does not.
void set_up(ViewportRendererState& s, const ReplayRendererOptions& options) {
  if (!check_gl_version(s) || !build_programs(s, options)) return;
  const platform::RgbaImage white{1, 1, {0xFF, 0xFF, 0xFF, 0xFF}};
  s.white_texture = create_gl_texture(white, gl_max_texture_size());
  if (s.white_texture == 0) {
    s.setup_error = "Unable to create the white texture";
    return;
  }
  make_shadow_map(s, options.no_shadow_map);
  // Two triangles over the whole of clip space, four floats a vertex: the position, then a
  // coordinate from 0 to 1. Corner (-1,-1) gets (0,0) and corner (1,1) gets (1,1); the stride is
  // 16 bytes.
  constexpr std::array<float, 24> kSkyQuad{-1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1, -1, -1, 0, 0, 1, 1, 1, 1, -1, 1, 0, 1};
  constexpr std::array<Attribute, 2> kSkyAttributes{{{0, 2, 0}, {1, 2, 8}}};
  if (!make_vertex_array(s.sky_quad, kSkyQuad, 16, kSkyAttributes)) {
    s.setup_error = "Unable to create the sky quad";
    return;
  }
  // 3 + 2 + 4 floats make the 36-byte stride, with offsets 0, 12 and 20.
  constexpr std::array<Attribute, 3> kEffectAttributes{{{0, 3, 0}, {1, 2, 12}, {2, 4, 20}}};
  if (!make_vertex_array(s.effects_buffers, {}, 36, kEffectAttributes)) {
    s.setup_error = "Unable to create the effects buffers";
    return;
  }
  set_up_models_and_placeholders(s);
}

}  // namespace

void render_replay_viewport(ViewportRendererState& s, const PaintInfo& info, const ReplayRendererOptions& options) {
  // Errors left over from other GL users would otherwise be taken for this renderer's own and stop
  // it for good.
  discard_gl_errors();
  // The framebuffer to draw into is the one bound when the paint began; the set-up binds others.
  GLint framebuffer = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  if (s.lit_program == 0 && !s.setup_error) {
    set_up(s, options);
    // Restored even after a failed set-up, so the GUI can go on drawing into its own framebuffer.
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
    if (!s.setup_error) record_gl_error(s, "set-up");
  }
  if (s.setup_error) return;
  // Cleared ahead of the early returns below, so a frame that stops there reports no bodies.
  s.drawn_hero_bodies.fill(false);

  const FrameInstant start = std::chrono::steady_clock::now();
  const FrameTiming timing = advance_frame_timing(s.last_frame_instant, start, s.stats.avg_fps);
  s.stats.avg_fps = timing.avg_fps;
  // Stops at the maximum instead of wrapping to 0, which would make new tile stamps look older
  // than the existing ones.
  if (s.frame_counter < std::numeric_limits<uint64_t>::max()) ++s.frame_counter;

  // The stored scene is drawn where it is, without a copy; before the first, the default one.
  static const ReplayViewportScene kDefaultScene;
  const ReplayViewportScene& scene = s.scene ? *s.scene : kDefaultScene;
  // Comes before the size test, so assets keep loading while the viewport is too small to draw.
  upload_viewport_assets(s, scene.wanted_tiles);
  if (record_gl_error(s, "asset upload")) return;

  const GlPixelRect viewport = to_pixel_rect(info.viewport, info.pixels_per_point, info.framebuffer_height);
  const GlPixelRect clip = to_pixel_rect(info.clip, info.pixels_per_point, info.framebuffer_height);
  if (viewport.width < 5 || viewport.height < 5) return;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);

  const std::optional<std::array<float, 4>> map_extent =
      s.map_grid ? std::optional(s.map_grid->extent) : std::nullopt;
  const FrameView view = compute_frame_view(scene, compute_viewport_camera(scene), float(viewport.width),
                                            float(viewport.height), map_extent);
  stamp_wanted_tiles(s.tile_meshes, view.tile_order, s.frame_counter);
  // Must precede the object pass, which decides between skinned and static drawing from the slot
  // poses and bone textures.
  pose_viewport_heroes(s, scene, view);

  FrameCounters counters;
  // The answer is handed to the later passes, so surfaces receive shadows only when the map was
  // drawn this frame.
  const bool shadow_ran = draw_shadow_pass(s, scene, view, counters);
  if (record_gl_error(s, "shadow pass")) return;
  // The sky quad is counted whether or not it is drawn.
  counters.draws += 1;
  counters.tris += 2;
  begin_main_pass_with_sky(s, view, {static_cast<uint32_t>(framebuffer), viewport, clip});
  // From here on the scissor, depth and polygon state are changed, so leaving early has to go
  // through finish_frame_gl_state as well.
  const auto failed = [&](std::string_view phase) {
    if (!record_gl_error(s, phase)) return false;
    finish_frame_gl_state(clip);
    return true;
  };
  if (failed("sky")) return;
  const std::vector<AbilityDrawItem> ability_items =
      scene.show_vfx ? build_ability_draw_items(scene) : std::vector<AbilityDrawItem>{};
  draw_opaque_map(s, view, shadow_ran, counters);
  if (failed("opaque map pass")) return;
  FrameBlendItems blend_items;
  draw_opaque_heroes_units_objects(s, scene, view, shadow_ran, ability_items, blend_items, counters,
                                   s.drawn_hero_bodies);
  if (failed("object pass")) return;
  draw_blend_pass(s, scene, view, shadow_ran, blend_items, counters);
  if (failed("blend pass")) return;
  draw_effects_pass(s, scene, view, counters);
  if (failed("effects pass")) return;
  finish_frame_gl_state(clip);

  // Reached only by a complete frame; after an early return these figures stay as they were, while
  // avg_fps has already moved on.
  s.stats.ms = timing.ms;
  // Measures the time spent issuing the frame, without the set-up; GL may still be working on the
  // commands.
  s.stats.cpu_ms = std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - start).count();
  s.stats.draws = counters.draws;
  s.stats.tris = counters.tris;
}

void replay_viewport_paint(ViewportRendererState& s, const PaintInfo& info, const ReplayRendererOptions& options) {
  run_frame_guarded(s, [&] { render_replay_viewport(s, info, options); });
}

std::function<void(ViewportRendererState&, const PaintInfo&)> make_replay_viewport_paint(
    ReplayRendererOptions options) {
  // The options are captured by value, so the returned function does not depend on the caller's
  // copy.
  return [options](ViewportRendererState& s, const PaintInfo& info) { replay_viewport_paint(s, info, options); };
}

}  // namespace vv
