/*
 * Moves one glTF primitive at a time into world space. read charges the budget from the counts the
 * accessors declare, before decoding anything, then fetches the attributes through cached and
 * walks the index list, transforming a vertex when its index first appears and widening the bounds
 * with it. A vertex is placed either by blending the palette's joints or by the node's own matrix.
 * An empty result means the primitive is dropped, while an error is passed up to the caller.
 */
#include "src/replays/map_tiles/world_primitive.h"

#include <algorithm>
#include <cmath>

#include "src/gltf/gltf_accessors.h"

namespace vv::map_tiles {

PrimitiveTransform node_transform(const Mat4& world) {
  PrimitiveTransform t;
  t.root = world;
  t.identity = is_near_identity(world, 1e-5f);
  t.determinant = determinant(world);
  // A matrix that flattens an axis has determinant 0 and no inverse, so normals are then left as
  // they are. A uniform scale of 0.01 gives 1e-6 and is still inverted.
  t.normal = std::fabs(t.determinant) >= 1e-8f ? inverse_transpose3(world) : kIdentityMat3;
  return t;
}

Result<gltf::GltfAccessorBytes> read_gltf_accessor_bytes(const gltf::GltfDocument& doc,
                                                            gltf::GltfBufferFiles& files, size_t accessor) {
  return gltf::gltf_accessor_bytes(doc, files, accessor, gltf::kAccessorReadTexts);
}

// Returns a pointer into the cache, which stays good while other accessors are added because
// unordered_map does not move its elements when it grows. A failed read is not stored.
template <class T, class Read>
Result<const std::vector<T>*> WorldPrimitiveReader::cached(Cache<T>& cache, int accessor, Read read) {
  if (auto it = cache.find(accessor); it != cache.end()) return &it->second;
  auto values = read(doc_, files_, static_cast<size_t>(accessor));
  if (!values) return fail(values.error());
  return &cache.emplace(accessor, std::move(*values)).first->second;
}

void WorldPrimitiveReader::next_generation(size_t vertex_count) {
  // When the counter wraps to 0, old stamps could match new generations, so they are cleared and
  // counting restarts at 1. Zero stays reserved for a vertex never visited.
  if (++generation_ == 0) {
    std::fill(stamps_.begin(), stamps_.end(), 0);
    generation_ = 1;
  }
  // The arrays only grow, so entries the current index list does not reference may hold values
  // from earlier primitives.
  if (world_positions_.size() < vertex_count) {
    world_positions_.resize(vertex_count, Vec3f{0, 0, 0});
    world_normals_.resize(vertex_count, Vec3f{0, 1, 0});
    stamps_.resize(vertex_count, 0);
  }
}

namespace {

int attribute(const tinygltf::Primitive& p, const char* name) {
  const auto it = p.attributes.find(name);
  return it == p.attributes.end() ? -1 : it->second;
}

void add(Vec3f& acc, const Vec3f& v, float w) {
  for (size_t k = 0; k < 3; ++k) acc[k] += w * v[k];
}

// Two separate tests, not an else, because the first point has to replace both infinite starting
// bounds.
void widen(WorldPrimitive& out, const Vec3f& p) {
  for (size_t k = 0; k < 3; ++k) {
    if (p[k] < out.bounds_min[k]) out.bounds_min[k] = p[k];
    if (p[k] > out.bounds_max[k]) out.bounds_max[k] = p[k];
  }
}

}  // namespace

Result<std::optional<WorldPrimitive>> WorldPrimitiveReader::read(const tinygltf::Primitive& primitive,
                                                                 WorldMaterialTable& materials,
                                                                 const PrimitiveTransform& t,
                                                                 std::string_view node_name,
                                                                 std::string_view mesh_name) {
  const int position_accessor = attribute(primitive, "POSITION");
  if (position_accessor < 0) return std::optional<WorldPrimitive>{};
  const auto& accessors = doc_.model.accessors;
  const uint64_t vertex_count = accessors[static_cast<size_t>(position_accessor)].count;
  // Without an index list the vertices are drawn in order, so their count is the index count too.
  const uint64_t index_count =
      primitive.indices < 0 ? vertex_count : accessors[static_cast<size_t>(primitive.indices)].count;
  if (auto ok = files_.budget.take_primitive(vertex_count, index_count); !ok) return fail(ok.error());
  auto positions = cached(positions_, position_accessor, gltf::read_vec3_accessor);
  if (!positions) return fail(positions.error());
  const size_t n = (*positions)->size();

  std::span<const uint32_t> indices;
  if (primitive.indices < 0) {
    if (sequence_.size() < n)
      for (size_t i = sequence_.size(); i < n; ++i) sequence_.push_back(static_cast<uint32_t>(i));
    // Taken after the growth above, which may move the storage. A primitive of 4 vertices after
    // one of 6 views just the first 4 entries.
    indices = std::span<const uint32_t>(sequence_.data(), n);
  } else {
    auto read = cached(indices_, primitive.indices, gltf::read_index_accessor);
    if (!read) return fail(read.error());
    indices = **read;
  }
  // Tested before the other attributes are read, so a dropped primitive cannot mark its material
  // as having vertex colours.
  if (indices.size() < 3) return std::optional<WorldPrimitive>{};

  const std::vector<Vec3f>* normals = nullptr;
  WorldPrimitive out;
  if (const int a = attribute(primitive, "NORMAL"); a >= 0) {
    auto r = cached(normals_, a, gltf::read_vec3_accessor);
    if (!r) return fail(r.error());
    normals = *r;
  }
  if (const int a = attribute(primitive, "TEXCOORD_0"); a >= 0) {
    auto r = cached(texcoords_, a, gltf::read_texcoord_accessor);
    if (!r) return fail(r.error());
    out.texcoords = *r;
  }
  if (const int a = attribute(primitive, "COLOR_0"); a >= 0) {
    auto r = cached(colors_, a, gltf::read_color_accessor);
    if (!r) return fail(r.error());
    out.colors = *r;
    if (!(*r)->empty() && primitive.material >= 0 && static_cast<size_t>(primitive.material) < materials.has_vertex_colors.size())
      materials.has_vertex_colors[static_cast<size_t>(primitive.material)] = 1;
  }
  const std::vector<std::array<uint16_t, 4>>* joints = nullptr;
  const std::vector<Vec4f>* weights = nullptr;
  const int joints_accessor = attribute(primitive, "JOINTS_0"), weights_accessor = attribute(primitive, "WEIGHTS_0");
  // Joints and weights are decoded only when the palette will be used; otherwise the node's matrix
  // places the vertices.
  if (t.palette.size() >= 2 && joints_accessor >= 0 && weights_accessor >= 0) {
    auto j = cached(joints_, joints_accessor, [](const gltf::GltfDocument& d, gltf::GltfBufferFiles& f, size_t a) {
      return gltf::read_joints_accessor(d, f, a, gltf::kAccessorReadTexts);
    });
    if (!j) return fail(j.error());
    auto w = cached(weights_, weights_accessor, [](const gltf::GltfDocument& d, gltf::GltfBufferFiles& f, size_t a) {
      return gltf::read_weights_accessor(d, f, a, gltf::kAccessorReadTexts);
    });
    if (!w) return fail(w.error());
    joints = *j;
    weights = *w;
  }

  // Has to run before the loop, which relies on a fresh generation and on arrays of at least n
  // entries.
  next_generation(n);
  const auto& pos = **positions;
  for (const uint32_t i : indices) {
    // The range test comes first, as it guards the stamp lookup. Indices 0, 1, 2, 2, 1, 3
    // transform four vertices.
    if (i >= n || stamps_[i] == generation_) continue;
    stamps_[i] = generation_;
    const Vec3f& p = pos[i];
    const Vec3f n_in = normals && i < normals->size() ? (*normals)[i] : Vec3f{0, 1, 0};
    Vec3f wp{}, wn{};
    // Decided per vertex: one beyond the end of the joints or weights falls back to the node's
    // transform.
    if (joints && weights && i < joints->size() && i < weights->size()) {
      const auto& jw = (*weights)[i];
      const float s = jw[0] + jw[1] + jw[2] + jw[3];
      auto influence = [&](uint16_t joint, float weight) {
        // A joint outside the palette keeps its weight but uses the node's matrices.
        const bool inside = joint < t.palette.size();
        add(wp, transform_point(inside ? t.palette[joint].joint : t.root, p), weight);
        add(wn, transform_vector(inside ? t.palette[joint].normal : t.normal, n_in), weight);
      };
      // Dividing by the sum makes the weights add up to 1, so 0.5 and 0.25 act as 0.667 and 0.333
      // and the point is not pulled towards the origin. With a sum near zero the first joint takes
      // the full weight.
      if (s > 1e-5f) {
        for (size_t k = 0; k < 4; ++k)
          if (jw[k] / s > 1e-5f) influence((*joints)[i][k], jw[k] / s);
      } else {
        influence((*joints)[i][0], 1.0f);
      }
      wn = normalize_or_zero(wn);
    } else if (t.identity) {
      wp = p;
      wn = normalize_or_zero(n_in);
    } else {
      wp = transform_point(t.root, p);
      wn = normalize_or_zero(transform_vector(t.normal, n_in));
    }
    world_positions_[i] = wp;
    world_normals_[i] = wn;
    widen(out, wp);
  }

  out.positions = std::span<const Vec3f>(world_positions_.data(), n);
  out.normals = std::span<const Vec3f>(world_normals_.data(), n);
  out.vertex_count = n;
  out.indices = indices;
  out.determinant = t.determinant;
  // The same range test as in WorldMaterialTable::material, so the index and the material pointer
  // agree.
  out.material_index =
      primitive.material >= 0 && static_cast<size_t>(primitive.material) < materials.materials.size() ? primitive.material : -1;
  // Points into the table, whose materials must not be resized while the primitive is in use.
  out.material = &materials.material(out.material_index);
  out.node_name = node_name;
  out.mesh_name = mesh_name;
  return std::optional<WorldPrimitive>(out);
}

}  // namespace vv::map_tiles
