#pragma once
// Limits checked before anything reaches the GPU; an item over a limit is left out like one whose
// upload failed.
#include <cstddef>
#include <cstdint>
#include <span>

namespace vv {

inline constexpr uint32_t kMaxTextureSide = 4096;
inline constexpr size_t kMaxMeshVertices = 2'000'000;
inline constexpr size_t kMaxMeshIndices = 6'000'000;

// Width and height within 1..min(gl_max_texture_size, 4096) and exactly width x height x 4 bytes.
bool image_fits_caps(uint32_t width, uint32_t height, size_t byte_count, int64_t gl_max_texture_size);

// A float count that is a multiple of the vertex size, at most kMaxMeshVertices vertices and
// kMaxMeshIndices indices, every index below the vertex count.
bool mesh_fits_caps(size_t float_count, std::span<const uint32_t> indices, size_t floats_per_vertex);

}  // namespace vv
