#pragma once
// Making and deleting the renderer's GL objects. Textures come from tightly packed RGBA8 images
// (first row first) with mipmaps; an image outside the upload limits, or a name GL does not give,
// yields 0 and nothing else happens. Meshes use the static lit vertex format (gpu_records.h).
#include <cstdint>
#include <optional>
#include <span>

#include "src/platform/gui_context.h"
#include "src/replays/viewport/gpu_records.h"

namespace vv {

// GL_MAX_TEXTURE_SIZE of the current context.
int64_t gl_max_texture_size();

// LINEAR_MIPMAP_LINEAR / LINEAR, wrap REPEAT on both axes; the texture stays bound.
uint32_t create_gl_texture(const platform::RgbaImage& image, int64_t max_texture_size);
// As create_gl_texture, but wrap T clamps to the edge (equirectangular sky).
uint32_t create_sky_texture(const platform::RgbaImage& image, int64_t max_texture_size);

// One vertex attribute of a mesh's single buffer; integer ones are read unconverted.
struct VertexAttribute {
  uint32_t location;
  int32_t size;
  uint32_t type;  // GL_FLOAT, GL_UNSIGNED_SHORT, ...
  bool integer;
  uintptr_t offset;
};
// Vertex array, vertex buffer and index buffer with the data and attributes given; the vertex
// array stays bound. None when a name comes back 0 (the ones made are deleted).
std::optional<MeshObjects> make_mesh_objects(const void* vertices, size_t vertex_bytes,
                                             std::span<const uint32_t> indices, int32_t stride,
                                             std::span<const VertexAttribute> attributes);
// make_mesh_objects for one static mesh, attributes 0..3.
std::optional<MeshObjects> create_mesh_vao(std::span<const float> vertices, std::span<const uint32_t> indices);

void delete_texture(uint32_t& name);
void delete_mesh_objects(uint32_t vao, uint32_t vbo, uint32_t ebo);
void delete_map_mesh(const GpuMapMesh& mesh);

}  // namespace vv
