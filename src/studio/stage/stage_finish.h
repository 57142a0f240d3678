#pragma once
// The last step of a stage crop: the kept geometry, one group per material, written as
// chunk_high.glb (every triangle, textures up to 1024 px, normal maps, scene extras
// {"decimated": false, "triangle_count": T}) and chunk_low.glb (small triangles thinned on large
// stages, base colour maps of 128 px, 256 for a whole-map stage, no normal maps). Nearly black
// materials are brightened first, in the material list itself, so both files agree.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/core/result.h"
#include "src/gltf/gltf_materials.h"
#include "src/studio/stage/chunk_writer.h"

namespace vv::studio {

using ChunkVertex = std::array<float, 8>;  // position, normal, texture coordinate (stage space)

struct MaterialGroup {
  std::vector<ChunkVertex> vertices;
  std::vector<std::array<float, 4>> colors;  // empty, or one per vertex
  std::vector<uint32_t> indices;
  // Source vertex of the current primitive -> its index in `vertices`; emptied after each primitive.
  std::unordered_map<uint32_t, uint32_t> vertex_map;
};

// Groups by material index: iteration runs in ascending index, the fallback material last.
using MaterialGroups = std::map<size_t, MaterialGroup>;

inline constexpr size_t kThinningTriangles = 36000;
inline constexpr float kLargeTriangleCrossSq = 0.1936f;  // |(B - A) x (C - A)|^2 of area 0.22

// The dark-material fix of one material: a base colour whose largest of r, g, b is below 0.05
// becomes white (a textured material that has vertex colours, a texture of 3 px or more a side,
// an emissive part, or a colour below 0.02), else is scaled so that its largest channel is 0.18
// (capped at 1), else is 0.18 grey. Alpha is kept.
void brighten_dark_material(gltf::WorldMaterial& m, bool has_vertex_colors);

// 1 for a whole-map stage, else T / 36000 + 1.
size_t thinning_step(size_t triangles, bool whole_map);

// The group with small triangles (cross product squared below 0.1936) kept only at running
// numbers that are multiples of `step`; vertices renumbered in order of first use, colours along.
MaterialGroup thin_group(const MaterialGroup& group, size_t step);

// Slot keys made from an image URI.
std::string base_texture_key(const std::string& uri, bool opaque);  // "{uri}_true" / "{uri}_false"
std::string normal_texture_key(const std::string& uri);             // "{uri}_nm_jpg"
std::string emissive_texture_key(const std::string& uri);           // "{uri}_em_png"

// Writes both files. `has_vertex_colors` is indexed by material; groups without indices take
// no part. Errors: "Failed creating chunk dir: {}", or the writer's own (the low file is not
// attempted after a failed high one). A full disk sets `full_disk` as the writer does.
Status finish_stage_chunk(std::vector<gltf::WorldMaterial>& materials, const MaterialGroups& groups,
                          const std::vector<bool>& has_vertex_colors, bool whole_map,
                          const std::filesystem::path& high_path, const std::filesystem::path& low_path,
                          std::optional<DiskShortfall>* full_disk = nullptr);

}  // namespace vv::studio
