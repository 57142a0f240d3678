/*
 * Owns the GL side of the studio viewport: one-time set-up, mesh and texture upload, and offscreen
 * targets. ensure_studio_setup must succeed before the rest is of use; after that
 * consume_studio_pending moves waiting heroes, poses and stages from the viewport state into GL
 * objects. Mesh records hold plain GL names, and the texture list beside them owns the material
 * textures, because several meshes may share one. Each function works on the current GL context,
 * and replacing a mesh list deletes its old objects first.
 */
#include "src/render/studio_gl.h"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>

#include "src/render/shader_program.h"
#include "src/render/studio_shaders.h"
#include "src/studio/map_lights.h"

namespace vv {
namespace {

// Thrown by the set-up helpers and caught in ensure_studio_setup, which turns the message into
// setup_error. The helpers that throw it should be called only from there.
struct SetupFailure {
  std::string message;
};

uint32_t make_texture_or_throw() {
  GLuint t = 0;
  glGenTextures(1, &t);
  if (t == 0) throw SetupFailure{"Unable to create Texture object"};
  return t;
}

uint32_t one_pixel_texture(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  const uint32_t t = make_texture_or_throw();
  const uint8_t px[4] = {r, g, b, a};
  glBindTexture(GL_TEXTURE_2D, t);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);
  return t;
}

uint32_t build_or_throw(std::string_view vs, std::string_view fs) {
  Result<uint32_t> p = build_shader_program(vs, fs);
  if (!p) throw SetupFailure{p.error()};
  return *p;
}

// An incomplete framebuffer is not an error: both objects are deleted, the viewport's shadow
// fields are left alone and set-up goes on. Only a failure to create the GL names throws.
void make_shadow_map(StudioViewport& v) {
  GLuint fb = 0;
  glGenFramebuffers(1, &fb);
  if (fb == 0) throw SetupFailure{"Unable to create Framebuffer object"};
  const uint32_t tex = make_texture_or_throw();
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kShadowMapSize, kShadowMapSize, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
  // Nearest filtering returns one stored depth instead of a blend of neighbours, and it needs no
  // mipmaps, which this texture does not have.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, tex, 0);
  // Only depth is attached. Draw and read buffers that still named a colour attachment could make
  // the completeness check below fail.
  glDrawBuffer(GL_NONE);
  glReadBuffer(GL_NONE);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    v.shadow_framebuffer = fb;
    v.shadow_texture = tex;
  } else {
    glDeleteFramebuffers(1, &fb);
    GLuint t = tex;
    glDeleteTextures(1, &t);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void make_quad(StudioViewport& v) {
  GLuint vao = 0, vbo = 0;
  glGenVertexArrays(1, &vao);
  if (vao == 0) throw SetupFailure{"Unable to create VertexArray object"};
  // Each name is stored as soon as it exists, so the viewport still knows the vertex array if
  // creating the buffer throws.
  v.quad_vao = vao;
  glGenBuffers(1, &vbo);
  if (vbo == 0) throw SetupFailure{"Unable to create Buffer object"};
  v.quad_vbo = vbo;
  // Two triangles covering clip space, six vertices of x, y, u, v. That makes a stride of 16 bytes
  // with the texture coordinate at byte 8, and u is (x + 1) / 2, so x -1 maps to 0 and x 1 maps to
  // 1.
  constexpr float kQuad[24] = {-1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1, -1, -1, 0, 0, 1, 1, 1, 1, -1, 1, 0, 1};
  glBindVertexArray(vao);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof(kQuad), kQuad, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(0));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void make_floor_plate(StudioViewport& v) {
  StudioMesh m;
  // Four corners of a 30 by 30 square at height 0, each with position, upward normal and texture
  // coordinate: the eight-float layout that upload_studio_mesh expects.
  m.vertices = {-15, 0, -15, 0, 1, 0, 0, 0, 15, 0, -15, 0, 1, 0, 1, 0,
                15,  0, 15,  0, 1, 0, 1, 1, -15, 0, 15, 0, 1, 0, 0, 1};
  m.indices = {0, 1, 2, 0, 2, 3};
  m.base_color = {0.3f, 0.3f, 0.35f, 1.0f};
  m.metallic = 0.0f;
  m.roughness = 0.82f;
  // The upload clears the list it is given, so the plate goes through a scratch list and cannot
  // replace the hero or stage meshes. Dropping the list afterwards leaves the GL objects alive, as
  // records are plain names.
  std::vector<StudioGpuMesh> scratch;
  std::vector<uint32_t> textures;
  upload_studio_mesh(scratch, textures, std::span<const StudioMesh>(&m, 1), {});
  if (!scratch.empty()) v.grid_mesh = scratch.front();
}

void run_setup(StudioViewport& v) {
  // The version is ten times the major number plus the minor one, so 3.2 arrives as 32 and is
  // refused. An OpenGL ES context is treated as 0 and the message then reads 0.0.
  const int version = epoxy_is_desktop_gl() ? epoxy_gl_version() : 0;
  if (version < 33)
    throw SetupFailure{fmt::format("OpenGL 3.3 core is required (context offers {}.{})", version / 10, version % 10)};
  const std::string_view lit_vs = v.lit_vertex_source_override ? std::string_view(*v.lit_vertex_source_override)
                                                               : studio_shaders::kLitVertex;
  v.lit_program = build_or_throw(lit_vs, studio_shaders::kLitFragment);
  v.shadow_program = build_or_throw(studio_shaders::kShadowVertex, studio_shaders::kShadowFragment);
  v.blur_program = build_or_throw(studio_shaders::kQuadVertex, studio_shaders::kBlurFragment);
  v.sky_program = build_or_throw(studio_shaders::kQuadVertex, studio_shaders::kSkyFragment);
  v.white_texture = one_pixel_texture(255, 255, 255, 255);
  // Under the usual decoding of c * 2 - 1 this colour is a normal of about (0, 0, 1), which leaves
  // the surface's own normal as it is.
  v.flat_normal_texture = one_pixel_texture(128, 128, 255, 255);
  make_shadow_map(v);
  make_quad(v);
  make_floor_plate(v);
}

// An RGBA8 texture with mipmaps, repeating on S; 0 for an image without whole pixels or on failure.
uint32_t mipmapped_texture(const platform::RgbaImage& image, GLint wrap_t) {
  // Widening the width to size_t first keeps the product from wrapping at 32 bits. A 2 by 2 image
  // needs 16 bytes; a shorter buffer is refused because glTexImage2D would read past its end.
  if (image.width == 0 || image.height == 0 || image.rgba.size() < size_t(image.width) * image.height * 4) return 0;
  GLuint t = 0;
  glGenTextures(1, &t);
  if (t == 0) return 0;
  glBindTexture(GL_TEXTURE_2D, t);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(image.width), GLsizei(image.height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
               image.rgba.data());
  glGenerateMipmap(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap_t);
  glBindTexture(GL_TEXTURE_2D, 0);
  return t;
}

// The texture of a shared image, made once per upload call.
uint32_t upload_material_texture(const SharedTexture& image, std::map<const void*, uint32_t>& seen,
                                 std::vector<uint32_t>& textures) {
  // The key is the image's address, so the map is valid only while the sources keep their images
  // alive, that is within one upload. Each texture enters the owning list once, however many
  // meshes use it, so it is later deleted once. A failed upload is not remembered and is tried
  // again at the next use.
  if (!image) return 0;
  if (const auto it = seen.find(image.get()); it != seen.end()) return it->second;
  const uint32_t t = mipmapped_texture(*image, GL_REPEAT);
  if (t == 0) return 0;
  seen.emplace(image.get(), t);
  textures.push_back(t);
  return t;
}

// The middle of the bounding box, not the average of the vertices: x values -2, 0 and 6 give 2.
// NaN coordinates are skipped, and the bounds start at infinity when the first real number
// appears, so the zeros they were created with never enter the result. An empty list gives the
// origin.
std::array<float, 3> mesh_center(const std::vector<float>& vertices) {
  const size_t n = vertices.size() / 8;
  std::array<float, 3> lo{}, hi{};
  bool any = false;
  for (size_t i = 0; i < n; ++i) {
    for (int k = 0; k < 3; ++k) {
      const float c = vertices[i * 8 + k];
      if (std::isnan(c)) continue;
      if (!any) {
        lo = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
              std::numeric_limits<float>::infinity()};
        hi = {-lo[0], -lo[1], -lo[2]};
        any = true;
      }
      lo[k] = std::min(lo[k], c);
      hi[k] = std::max(hi[k], c);
    }
  }
  if (!any || !std::isfinite(lo[0])) return {0.0f, 0.0f, 0.0f};
  return {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f};
}

// A pose that only moves the vertices of the uploaded hero: the same list length, and every
// uploaded mesh's source of the same vertex and index counts.
bool hero_pose_fits(const StudioViewport& v, const std::vector<StudioMesh>& pose) {
  if (pose.size() != v.hero_source_count) return false;
  return std::all_of(v.hero_meshes.begin(), v.hero_meshes.end(), [&](const StudioGpuMesh& g) {
    // Compares through g.source and not by list position, because the upload skips unusable
    // sources: if source 0 was skipped, the first uploaded mesh belongs to source 1.
    return g.source < pose.size() && pose[g.source].vertices.size() == g.vertex_floats &&
           pose[g.source].indices.size() == g.index_count;
  });
}

}  // namespace

bool ensure_studio_setup(StudioViewport& v) {
  // The error is tested first because lit_program is the first program built and may be set
  // although a later step failed. Set-up is therefore tried once: a failure stays, and a success
  // costs two tests per call.
  if (v.setup_error) return false;
  if (v.lit_program != 0) return true;
  try {
    run_setup(v);
  } catch (const SetupFailure& f) {
    v.setup_error = f.message;
    std::fprintf(stderr, "Studio viewport set-up failed: %s\n", f.message.c_str());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return false;
  }
  return true;
}

// Textures are deleted from their own list and not through the meshes, since several meshes can
// carry the same name. Both lists must come from the same upload, and both end up empty.
void clear_studio_meshes(std::vector<StudioGpuMesh>& meshes, std::vector<uint32_t>& textures) {
  for (StudioGpuMesh& m : meshes) {
    GLuint vao = m.vao, vbo = m.vbo, ebo = m.ebo, cb = m.color_buffer;
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(1, &vbo);
    if (cb) glDeleteBuffers(1, &cb);
    glDeleteBuffers(1, &ebo);
  }
  for (uint32_t t : textures) {
    GLuint n = t;
    glDeleteTextures(1, &n);
  }
  meshes.clear();
  textures.clear();
}

// Replaces the whole content of both lists, so passing no sources simply empties them. Extras are
// matched to sources by index and may be fewer. A source that is empty, has an index out of range
// or gets no GL buffers is left out, and the others still go in.
void upload_studio_mesh(std::vector<StudioGpuMesh>& meshes, std::vector<uint32_t>& textures,
                        std::span<const StudioMesh> sources, std::span<const StageMeshExtras> extras) {
  clear_studio_meshes(meshes, textures);
  std::map<const void*, uint32_t> seen;
  for (size_t i = 0; i < sources.size(); ++i) {
    const StudioMesh& src = sources[i];
    if (src.vertices.empty() || src.indices.empty()) continue;
    // Eight floats make a vertex and a partial tail does not count: 35 floats hold 4 whole
    // vertices, so the highest index allowed is 3.
    const size_t whole = src.vertices.size() / 8;
    // Every index must name a whole vertex: no draw may read past the vertex list.
    if (*std::max_element(src.indices.begin(), src.indices.end()) >= whole) continue;
    const StageMeshExtras* ex = i < extras.size() ? &extras[i] : nullptr;
    StudioGpuMesh g;
    GLuint vao = 0, vbo = 0, ebo = 0;
    glGenVertexArrays(1, &vao);
    if (vao == 0) continue;
    glGenBuffers(1, &vbo);
    glGenBuffers(1, &ebo);
    if (vbo == 0 || ebo == 0) {
      glDeleteVertexArrays(1, &vao);
      if (vbo) glDeleteBuffers(1, &vbo);
      if (ebo) glDeleteBuffers(1, &ebo);
      continue;
    }
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    // Vertices are marked dynamic because a later pose may overwrite this buffer in place; the
    // indices stay as they are.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(src.vertices.size() * sizeof(float)), src.vertices.data(), GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(src.indices.size() * sizeof(uint32_t)), src.indices.data(),
                 GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // Each vertex takes 32 bytes: position at 0, normal at 12, texture coordinate at 24.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(12));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(24));
    glDisableVertexAttribArray(3);
    // Colours are used only with exactly one per whole vertex, because a shorter list would let a
    // draw read past its buffer. Each takes 16 bytes, four floats, in a buffer of its own.
    if (ex && ex->vertex_colors && ex->vertex_colors->size() == whole) {
      GLuint cb = 0;
      glGenBuffers(1, &cb);
      if (cb) {
        glBindBuffer(GL_ARRAY_BUFFER, cb);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(ex->vertex_colors->size() * 16), ex->vertex_colors->data(),
                     GL_STATIC_DRAW);
        glEnableVertexAttribArray(3);
        glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(0));
        g.color_buffer = cb;
      }
    }
    // The vertex array must be released first. The element buffer binding is part of its state, so
    // unbinding that buffer earlier would leave the mesh without indices.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    g.base_texture = upload_material_texture(src.base_color_texture, seen, textures);
    g.normal_texture = upload_material_texture(src.normal_texture, seen, textures);
    if (ex) g.emissive_texture = upload_material_texture(ex->emissive_texture, seen, textures);
    g.center = mesh_center(src.vertices);
    g.base_color = src.base_color;
    g.metallic = src.metallic;
    g.roughness = src.roughness;
    if (ex) {
      g.emissive = ex->emissive;
      g.alpha_cutoff = ex->alpha_cutoff;
      g.unlit = ex->unlit ? 1 : 0;
      g.alpha_mode = ex->alpha_mode;
    }
    g.index_count = uint32_t(src.indices.size());
    // The position in the source list, which differs from the position in meshes once a source has
    // been skipped; hero_pose_fits and the pose update rely on it.
    g.source = uint32_t(i);
    g.vertex_floats = uint32_t(src.vertices.size());
    g.vao = vao;
    g.vbo = vbo;
    g.ebo = ebo;
    meshes.push_back(g);
  }
}

// Clamping on T keeps the top and bottom rows from blending into each other, while S still wraps
// around, as a panorama needs.
uint32_t upload_rgba_texture(const platform::RgbaImage& image) { return mipmapped_texture(image, GL_CLAMP_TO_EDGE); }

// Replaces the stage as a whole: old sky, meshes and lights go even when the new chunk brings
// none, in which case the sky texture stays 0.
void install_studio_stage(StudioViewport& v, StageChunk chunk) {
  if (v.stage_sky_texture) {
    GLuint t = v.stage_sky_texture;
    glDeleteTextures(1, &t);
    v.stage_sky_texture = 0;
  }
  // The shared pointer is held to the end of the function because the span passed to the upload
  // points into its mesh_extras.
  const SharedStageExtras extras = chunk.meshes.empty() ? nullptr : take_stage_extras(chunk.meshes);
  upload_studio_mesh(v.stage_meshes, v.stage_textures, chunk.meshes,
                     extras ? std::span<const StageMeshExtras>(extras->mesh_extras) : std::span<const StageMeshExtras>{});
  v.stage_lights = extras ? extras->lights : std::vector<studio::ExtractedMapLight>{};
  if (chunk.sky) v.stage_sky_texture = upload_rgba_texture(*chunk.sky);
}

// Works in the order hero, pose, stage, so a pose that arrives together with a new hero is checked
// against that hero and not the old one. Each pending item is moved out and reset before its
// upload and is thus used once.
void consume_studio_pending(StudioViewport& v) {
  if (v.pending_hero_meshes) {
    std::vector<StudioMesh> hero = std::move(*v.pending_hero_meshes);
    v.pending_hero_meshes.reset();
    upload_studio_mesh(v.hero_meshes, v.hero_textures, hero, {});
    v.hero_source_count = hero.size();
  }
  if (v.pending_hero_pose) {
    std::vector<StudioMesh> pose = std::move(*v.pending_hero_pose);
    v.pending_hero_pose.reset();
    if (hero_pose_fits(v, pose)) {
      for (StudioGpuMesh& g : v.hero_meshes) {
        const std::vector<float>& vertices = pose[g.source].vertices;
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
        // glBufferSubData cannot grow a buffer; the equal float count checked in hero_pose_fits is
        // what makes this write fit. Textures, colours and indices are kept, and only the centre
        // has to be computed again.
        glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(vertices.size() * sizeof(float)), vertices.data());
        g.center = mesh_center(vertices);
      }
      glBindBuffer(GL_ARRAY_BUFFER, 0);
    } else {
      upload_studio_mesh(v.hero_meshes, v.hero_textures, pose, {});
      // Counts all sources, including those the upload skipped, since the next pose is compared by
      // its full list length.
      v.hero_source_count = pose.size();
    }
  }
  if (v.pending_stage) {
    std::unique_ptr<StageChunk> stage = std::move(v.pending_stage);
    install_studio_stage(v, std::move(*stage));
  }
}

// Keeps the existing target while its size matches, otherwise deletes it and builds another.
// with_depth is read only when building, so a target needs the same value on each call. After a
// build the new framebuffer is left bound; on the early return the binding is untouched.
void ensure_offscreen_target(StudioRenderTarget& t, uint32_t width, uint32_t height, bool with_depth) {
  if (t.framebuffer != 0 && t.width == width && t.height == height) return;
  if (t.framebuffer) {
    GLuint fb = t.framebuffer, ct = t.color_texture, rb = t.depth_renderbuffer;
    glDeleteFramebuffers(1, &fb);
    glDeleteTextures(1, &ct);
    if (rb) glDeleteRenderbuffers(1, &rb);
  }
  // Cleared before anything is created, so a failure below leaves framebuffer at 0 and the next
  // call tries again instead of using deleted names.
  t = {};
  GLuint fb = 0, tex = 0, rb = 0;
  glGenFramebuffers(1, &fb);
  if (fb == 0) return;
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  glGenTextures(1, &tex);
  if (tex == 0) {
    glDeleteFramebuffers(1, &fb);
    return;
  }
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // The default minifying filter expects mipmaps; with only level 0 present, sampling would then
  // treat the texture as incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  if (with_depth) {
    glGenRenderbuffers(1, &rb);
    if (rb == 0) {
      glDeleteTextures(1, &tex);
      glDeleteFramebuffers(1, &fb);
      return;
    }
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(width), GLsizei(height));
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb);
  }
  // Filled in only once all parts exist, so a nonzero framebuffer means that the colour texture,
  // and the depth buffer if one was asked for, were created too.
  t = {fb, tex, rb, width, height};
}

}  // namespace vv
