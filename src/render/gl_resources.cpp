/*
 * Creates and deletes textures and mesh buffers. Both texture makers share one helper and differ
 * only in vertical wrapping; static meshes go through the general mesh maker with a fixed
 * attribute table. A creation that fails part way releases what it had made.
 */
#include "src/render/gl_resources.h"

#include <epoxy/gl.h>

#include "src/replays/viewport/upload_caps.h"

namespace vv {
namespace {

uint32_t make_texture(const platform::RgbaImage& image, int64_t max_texture_size, GLint wrap_t) {
  // Checked before a name is generated, so a refused image leaves no GL object behind.
  if (!image_fits_caps(image.width, image.height, image.rgba.size(), max_texture_size)) return 0;
  GLuint tex = 0;
  glGenTextures(1, &tex);
  if (tex == 0) return 0;
  glBindTexture(GL_TEXTURE_2D, tex);
  // With a buffer bound here, GL would take the pixel pointer as an offset into it. Leftover row
  // length or skip values would likewise misread the tightly packed rows.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height), 0,
               GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
  // Needs the base level in place, and the mipmap filter below needs the levels it makes.
  glGenerateMipmap(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap_t);
  return tex;
}

}  // namespace

int64_t gl_max_texture_size() {
  // Stays 0 if the query fails, since GL then leaves it unwritten.
  GLint size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  return size;
}

uint32_t create_gl_texture(const platform::RgbaImage& image, int64_t max_texture_size) {
  return make_texture(image, max_texture_size, GL_REPEAT);
}

uint32_t create_sky_texture(const platform::RgbaImage& image, int64_t max_texture_size) {
  return make_texture(image, max_texture_size, GL_CLAMP_TO_EDGE);
}

std::optional<MeshObjects> make_mesh_objects(const void* vertices, size_t vertex_bytes,
                                             std::span<const uint32_t> indices, int32_t stride,
                                             std::span<const VertexAttribute> attributes) {
  MeshObjects m;
  glGenVertexArrays(1, &m.vao);
  // Each name is requested only if the one before it was made; the zeros left over are skipped by
  // delete_mesh_objects.
  if (m.vao != 0) glGenBuffers(1, &m.vbo);
  if (m.vbo != 0) glGenBuffers(1, &m.ebo);
  if (m.vao == 0 || m.vbo == 0 || m.ebo == 0) {
    delete_mesh_objects(m.vao, m.vbo, m.ebo);
    return std::nullopt;
  }
  glBindVertexArray(m.vao);
  glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertex_bytes), vertices, GL_STATIC_DRAW);
  // The vertex array records this binding, so it must be bound first; draws then find their
  // indices through it alone.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ebo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)), indices.data(),
               GL_STATIC_DRAW);
  for (const VertexAttribute& a : attributes) {
    glEnableVertexAttribArray(a.location);
    const void* offset = reinterpret_cast<const void*>(a.offset);
    if (a.integer)
      glVertexAttribIPointer(a.location, a.size, a.type, stride, offset);
    else
      glVertexAttribPointer(a.location, a.size, a.type, GL_FALSE, stride, offset);
  }
  return m;
}

std::optional<MeshObjects> create_mesh_vao(std::span<const float> vertices, std::span<const uint32_t> indices) {
  // Twelve floats per vertex, 3 + 3 + 2 + 4, make the 48-byte stride; each offset is the sum of
  // the sizes before it, so 96 floats hold 8 vertices.
  static constexpr VertexAttribute kAttributes[] = {{0, 3, GL_FLOAT, false, 0},
                                                    {1, 3, GL_FLOAT, false, 12},
                                                    {2, 2, GL_FLOAT, false, 24},
                                                    {3, 4, GL_FLOAT, false, 32}};
  return make_mesh_objects(vertices.data(), vertices.size() * sizeof(float), indices, 48, kAttributes);
}

// Zeroes the caller's variable, so calling it again does nothing.
void delete_texture(uint32_t& name) {
  if (name != 0) glDeleteTextures(1, &name);
  name = 0;
}

// Takes copies, so the caller's own names keep their old values and must not be used again.
void delete_mesh_objects(uint32_t vao, uint32_t vbo, uint32_t ebo) {
  if (vao != 0) glDeleteVertexArrays(1, &vao);
  if (vbo != 0) glDeleteBuffers(1, &vbo);
  if (ebo != 0) glDeleteBuffers(1, &ebo);
}

void delete_map_mesh(const GpuMapMesh& mesh) { delete_mesh_objects(mesh.vao, mesh.vbo, mesh.ebo); }

}  // namespace vv
