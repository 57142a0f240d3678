#pragma once
// One glTF triangle primitive of the world in world space, ready for the tile partition: its
// node's transform or skin applied once per referenced vertex, with its world bounds.
//
// A WorldPrimitiveReader lives for a whole bake. It decodes every accessor once, however many
// primitives or node instances use it (caches keyed by accessor index for positions, normals,
// texture coordinates, colours, joints, weights and indices), and reuses its world-space work
// arrays from primitive to primitive; a WorldPrimitive points into them and into the caches and
// is valid until the next read. Vertices are visited through the index list with u32 generation
// stamps instead of a cleared visited set.
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/core/mat4.h"
#include "src/core/result.h"
#include "src/gltf/gltf_buffers.h"
#include "src/replays/map_tiles/world_material.h"

namespace vv::map_tiles {

// A joint of a skin's palette: its world matrix times its inverse bind matrix, and that
// matrix's normal matrix.
struct JointTransform {
  Mat4 joint = kIdentityMat4;
  Mat3 normal = kIdentityMat3;
};

// What the scene walk decided for a node: the root matrix R, its normal matrix N, whether R is
// the identity and its determinant (its sign flips the winding later); for a skinned node the
// skin's palette (skinning needs at least two joints and both JOINTS_0 and WEIGHTS_0).
struct PrimitiveTransform {
  Mat4 root = kIdentityMat4;
  Mat3 normal = kIdentityMat3;
  bool identity = true;
  float determinant = 1.0f;
  std::span<const JointTransform> palette;
};

// R = `world`: identity when every element is within 1e-5 of the identity's; N its inverse
// transpose, or the identity when |det| < 1e-8; no palette.
PrimitiveTransform node_transform(const Mat4& world);

struct WorldPrimitive {
  // World positions and normals by glTF vertex index (vertex_count of them); only entries the
  // index list references are meaningful.
  std::span<const Vec3f> positions;
  std::span<const Vec3f> normals;
  size_t vertex_count = 0;
  // As stored; none without TEXCOORD_0 or COLOR_0 (the partition supplies the defaults).
  const std::vector<Vec2f>* texcoords = nullptr;
  const std::vector<Vec4f>* colors = nullptr;
  // As read: indices at or beyond vertex_count are kept, their vertices neither moved nor bounded.
  std::span<const uint32_t> indices;
  // Over the transformed vertices, NaN coordinates ignored; +inf / -inf when there is none.
  Vec3f bounds_min{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                   std::numeric_limits<float>::infinity()};
  Vec3f bounds_max{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                   -std::numeric_limits<float>::infinity()};
  float determinant = 1.0f;
  const WorldMaterial* material = nullptr;
  int material_index = -1;  // the glTF index, or -1 for DEFAULT_WORLD_MATERIAL
  std::string_view node_name;
  std::string_view mesh_name;
};

// The raw bytes of an accessor with the map bake's texts ("Accessor seek failed: {}", "Accessor
// read failed: {}", "Missing embedded GLB blob", "Accessor read out of bounds").
Result<gltf::GltfAccessorBytes> read_gltf_accessor_bytes(const gltf::GltfDocument& doc,
                                                            gltf::GltfBufferFiles& files, size_t accessor);
// Joints and weights are read with gltf::read_joints_accessor and read_weights_accessor and the
// map bake's texts.

class WorldPrimitiveReader {
 public:
  WorldPrimitiveReader(const gltf::GltfDocument& doc, gltf::GltfBufferFiles& files) : doc_(doc), files_(files) {}

  // The primitive in world space; none when it has fewer than 3 indices (dropped). A read error
  // ends the bake with its text, and so does the files' budget refusing this instance's
  // vertices (POSITION's count) and indices (taken for every read, cached accessors or not). Marks has_vertex_colors of its material when COLOR_0 is not
  // empty. The primitive must have a POSITION attribute.
  Result<std::optional<WorldPrimitive>> read(const tinygltf::Primitive& primitive, WorldMaterialTable& materials,
                                             const PrimitiveTransform& transform, std::string_view node_name,
                                             std::string_view mesh_name);

 private:
  template <class T>
  using Cache = std::unordered_map<int, std::vector<T>>;
  template <class T, class Read>
  Result<const std::vector<T>*> cached(Cache<T>& cache, int accessor, Read read);
  void next_generation(size_t vertex_count);

  const gltf::GltfDocument& doc_;
  gltf::GltfBufferFiles& files_;
  Cache<Vec3f> positions_, normals_;
  Cache<Vec2f> texcoords_;
  Cache<Vec4f> colors_, weights_;
  Cache<std::array<uint16_t, 4>> joints_;
  Cache<uint32_t> indices_;
  std::vector<uint32_t> sequence_;  // 0, 1, ... for primitives without indices
  std::vector<Vec3f> world_positions_, world_normals_;
  std::vector<uint32_t> stamps_;
  uint32_t generation_ = 0;
};

}  // namespace vv::map_tiles
