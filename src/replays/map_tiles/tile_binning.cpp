/*
 * Cuts world primitives into per-tile pieces and later merges those pieces into meshes.
 * TileBinner::add filters a primitive, routes each triangle by its centroid into the builder of
 * one grid cell, and copies larger ground and structure triangles into a second builder for the
 * overview; flush then turns the builders into stored pieces before the next primitive. The take
 * functions hand the pieces over and empty the store. build_tile_meshes groups a tile's pieces by
 * material and class byte, while build_overview_layer spends a triangle budget on the best pieces
 * first.
 */
#include "src/replays/map_tiles/tile_binning.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <numeric>
#include <utility>

#include "src/replays/map_tiles/atlas_folder.h"

namespace vv::map_tiles {
namespace {

// Marks a vertex that has no output slot yet, so it can never serve as a real slot number.
constexpr uint32_t kUnset = std::numeric_limits<uint32_t>::max();

Vec3f sub(const Vec3f& a, const Vec3f& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3f cross(const Vec3f& a, const Vec3f& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(const Vec3f& a, const Vec3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A key that orders floats totally (IEEE totalOrder): -NaN < -inf < ... < -0 < +0 < ... < +NaN.
int32_t total_order_key(float f) {
  const auto bits = std::bit_cast<int32_t>(f);
  // For a negative float the shifted sign gives 0x7FFFFFFF, so all bits but the sign flip and
  // larger magnitudes sort lower; for a positive one the mask is 0. Thus -2.0 becomes 0xBFFFFFFF
  // and -1.0 becomes 0xC07FFFFF, which is greater as a signed integer.
  return bits ^ static_cast<int32_t>(static_cast<uint32_t>(bits >> 31) >> 1);
}

// The indices are not checked here, so they must lie inside `vertices`; the slots that
// add_triangle writes do.
float squared_cross(std::span<const float> vertices, uint32_t a, uint32_t b, uint32_t c) {
  auto at = [&](uint32_t i) {
    const float* v = vertices.data() + size_t{i} * kMapVertexFloats;
    return Vec3f{v[0], v[1], v[2]};
  };
  const Vec3f pa = at(a);
  const Vec3f cr = cross(sub(at(b), pa), sub(at(c), pa));
  return dot(cr, cr);
}

}  // namespace

TileBinner::TileBinner(const WorldMaterialTable& materials)
    : materials_(materials), used_(materials.materials.size(), 0) {}

// Begins a new primitive without clearing the arrays: raising the generation makes every older
// stamp stale at once. When the counter wraps to 0, the stamps are wiped and counting restarts at
// 1, because an old stamp could otherwise match again.
void TileBinner::VertexMap::start(size_t vertex_count) {
  if (++generation == 0) {
    std::fill(stamp.begin(), stamp.end(), 0);
    generation = 1;
  }
  // The arrays only grow, and new entries carry stamp 0, which no live generation has, so they
  // read as unseen.
  if (stamp.size() < vertex_count) {
    stamp.resize(vertex_count, 0);
    local.resize(vertex_count, 0);
    tile.resize(vertex_count, 0);
  }
  if (!extra.empty()) extra.clear();  // clear() walks every bucket even when empty
}

// Copies a vertex into a builder on its first use there and reuses its slot afterwards. The flat
// arrays remember the first tile that used the vertex; further tiles go to the `extra` map, so the
// hash lookup is only paid for vertices shared across tile borders.
void TileBinner::add_triangle(Builder& b, VertexMap& map, uint8_t key, const std::array<uint32_t, 3>& tri,
                              const WorldPrimitive& p, VertexStyle style) {
  for (const uint32_t i : tri) {
    uint32_t slot = kUnset;
    const bool seen = map.stamp[i] == map.generation;
    if (seen && map.tile[i] == key) {
      slot = map.local[i];
    } else if (seen) {
      // The tile key fills the low 8 bits below the vertex index: vertex 5 in tile 3 is stored
      // under 5 * 256 + 3 = 1283.
      if (const auto it = map.extra.find(uint64_t{i} << 8 | key); it != map.extra.end()) slot = it->second;
    }
    if (slot == kUnset) {
      slot = static_cast<uint32_t>(b.vertices.size() / kMapVertexFloats);
      if (!seen) {
        map.stamp[i] = map.generation;
        map.tile[i] = key;
        map.local[i] = slot;
      } else {
        map.extra.emplace(uint64_t{i} << 8 | key, slot);
      }
      const Vec3f& pos = p.positions[i];
      const Vec3f& nrm = p.normals[i];
      const Vec2f uv = p.texcoords && i < p.texcoords->size() ? (*p.texcoords)[i] : Vec2f{0, 0};
      Vec4f colour = p.colors && i < p.colors->size() ? (*p.colors)[i] : Vec4f{1, 1, 1, 1};
      // Near-black vertex colours count as absent and turn white, and so does an alpha below 0.01
      // turn to 1. A missing colour or texture coordinate has already been replaced by its default
      // above.
      if (style.white_rgb || colour[0] + colour[1] + colour[2] < 0.02f) colour[0] = colour[1] = colour[2] = 1.0f;
      if (style.opaque || colour[3] < 0.01f) colour[3] = 1.0f;
      const float v[kMapVertexFloats] = {pos[0], pos[1],    pos[2],    nrm[0],    nrm[1],   nrm[2],
                                         uv[0],  uv[1],     colour[0], colour[1], colour[2], colour[3]};
      b.vertices.insert(b.vertices.end(), std::begin(v), std::end(v));
    }
    b.indices.push_back(slot);
  }
}

void TileBinner::add(const WorldPrimitive& p) {
  const Vec3f& lo = p.bounds_min;
  const Vec3f& hi = p.bounds_max;
  // Comparisons with NaN are false, so such bounds would slip through the range test that follows.
  for (size_t k = 0; k < 3; ++k)
    if (!std::isfinite(lo[k]) || !std::isfinite(hi[k])) return;
  // Rejects a whole primitive cheaply. The limits lie 4 to 8 units outside the centroid limits
  // used for each triangle below, so the finer test still decides near the edge.
  if (hi[2] < -368.0f || hi[1] < -54.0f || hi[0] < -388.0f || lo[0] > 388.0f || lo[1] > 231.0f || lo[2] > 368.0f)
    return;

  const WorldMaterial& m = *p.material;
  const Vec3f size = sub(hi, lo);
  const float extent = std::max({size[0], size[1], size[2]});
  const auto cls = adjust_surface_class(classify_surface(m.name, p.mesh_name, p.node_name), p.indices.size(), extent);
  if (!cls) return;
  const float t = min_triangle_area(*cls, m.name, p.mesh_name);
  // The cross product's length is twice the area, so an area of at least t means a squared length
  // of at least 4 * t * t. Comparing squares saves a square root per triangle.
  const float min_sq = 4.0f * t * t;
  const OverviewRule rule = overview_rule(*cls, extent, std::sqrt(dot(size, size)));

  const bool in_table = p.material_index >= 0 && static_cast<size_t>(p.material_index) < materials_.materials.size();
  VertexStyle style;
  style.white_rgb = m.base_color_texture_path.has_value() ||
                    (in_table && static_cast<size_t>(p.material_index) < materials_.ignore_vertex_colors.size() &&
                     materials_.ignore_vertex_colors[static_cast<size_t>(p.material_index)]);
  style.opaque = m.alpha_mode == "OPAQUE";

  // Both maps restart for each primitive, as vertex indices only have meaning within one. They are
  // separate because a vertex gets different slots in the tile builder and the overview builder.
  tile_map_.start(p.vertex_count);
  overview_map_.start(p.vertex_count);
  const size_t n = p.vertex_count;
  const bool mirrored = p.determinant < 0.0f;
  for (size_t k = 0; k + 2 < p.indices.size(); k += 3) {
    std::array<uint32_t, 3> tri{p.indices[k], p.indices[k + 1], p.indices[k + 2]};
    // A negative determinant mirrors the geometry and reverses its winding; swapping two corners
    // turns the faces back.
    if (mirrored) std::swap(tri[1], tri[2]);
    if (tri[0] >= n || tri[1] >= n || tri[2] >= n) continue;
    const Vec3f& pa = p.positions[tri[0]];
    const Vec3f& pb = p.positions[tri[1]];
    const Vec3f& pc = p.positions[tri[2]];
    const Vec3f mid{(pa[0] + pb[0] + pc[0]) * 0.33333334f, (pa[1] + pb[1] + pc[1]) * 0.33333334f,
                    (pa[2] + pb[2] + pc[2]) * 0.33333334f};
    if (std::fabs(mid[0]) > 380.0f || std::fabs(mid[2]) > 360.0f || mid[1] > 225.0f || mid[1] < -50.0f) continue;
    const Vec3f cr = cross(sub(pb, pa), sub(pc, pa));
    const float sq = dot(cr, cr);
    if (!(sq >= min_sq)) continue;  // also a vertex that is not a number: no tile of its own
    const TileCell cell = tile_cell_of(mid[0], mid[2]);
    // The cell key must fit one byte, since add_triangle packs it into 8 bits.
    const auto key = static_cast<uint8_t>(cell.col + kMapGridCells * cell.row);
    Builder& tb = tile_builders_[key];
    // Testing for emptiness before adding lists each tile once per primitive.
    if (tb.indices.empty()) active_tiles_.push_back(key);
    add_triangle(tb, tile_map_, key, tri, p, style);
    ++routed_;
    // Only triangles that already passed the centroid and area tests get here, so the overview is
    // a subset of the tiles.
    if (rule.feeds && sq >= rule.min_squared_cross) {
      Builder& ob = overview_builders_[key];
      if (ob.indices.empty()) active_overview_.push_back(key);
      add_triangle(ob, overview_map_, key, tri, p, style);
    }
  }
  flush(p, *cls);
}

void TileBinner::flush(const WorldPrimitive& p, SurfaceClass c) {
  // A primitive that left no triangle returns before its material is marked as used.
  if (active_tiles_.empty() && active_overview_.empty()) return;
  const bool in_table = p.material_index >= 0 && static_cast<size_t>(p.material_index) < used_.size();
  if (in_table) used_[static_cast<size_t>(p.material_index)] = 1;
  const uint64_t material = in_table ? static_cast<uint64_t>(p.material_index) : kDefaultMaterialIndex;
  std::sort(active_tiles_.begin(), active_tiles_.end());
  // Sorted keys give overview pieces an order independent of which triangle came first, which
  // matters later when equal scores keep their input order.
  std::sort(active_overview_.begin(), active_overview_.end());
  for (const uint8_t key : active_tiles_) {
    Builder& b = tile_builders_[key];
    tiles_[key].push_back(TilePiece{std::move(b.vertices), std::move(b.indices), material, c});
    // A fresh builder is assigned because a moved-from vector is not guaranteed to be empty, and
    // add relies on `indices.empty()`.
    b = Builder{};
  }
  for (const uint8_t key : active_overview_) {
    Builder& b = overview_builders_[key];
    // The score has to be computed before the next statement moves the vertices and indices away.
    const float score = overview_priority_score(b.vertices, b.indices, p.material->name);
    overview_.push_back(OverviewPiece{key, score, TilePiece{std::move(b.vertices), std::move(b.indices), material, c}});
    b = Builder{};
  }
  active_tiles_.clear();
  active_overview_.clear();
}

std::vector<uint32_t> TileBinner::used_materials() const {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < used_.size(); ++i)
    if (used_[i]) out.push_back(static_cast<uint32_t>(i));
  return out;
}

// The exchange leaves an empty list behind, so taking the same tile again yields nothing until
// more is added.
std::vector<TilePiece> TileBinner::take_tile(size_t key) { return std::exchange(tiles_[key], {}); }
std::vector<OverviewPiece> TileBinner::take_overview() { return std::exchange(overview_, {}); }

MapMesh mesh_for_material(const MeshMaterials& materials, uint64_t material, uint8_t surface_class) {
  // An index outside the table selects the default material, and the texture lookup below is then
  // skipped.
  const WorldMaterial& m = material < materials.materials.size() ? materials.materials[material] : DEFAULT_WORLD_MATERIAL;
  MapMesh mesh;
  mesh.base_color = m.base_color;
  mesh.metallic = m.metallic;
  mesh.roughness = m.roughness;
  mesh.alpha_mode = m.alpha_mode == "BLEND" ? 2 : m.alpha_mode == "MASK" ? 1 : 0;
  mesh.alpha_cutoff = m.alpha_cutoff;
  mesh.double_sided = m.double_sided;
  mesh.surface_class = surface_class;
  if (material < materials.materials.size() && materials.texture) mesh.texture = materials.texture(material);
  return mesh;
}

void append_mesh(MapMesh& group, std::span<const float> vertices, std::span<const uint32_t> indices) {
  const size_t count = vertices.size() / kMapVertexFloats;
  // Vertices are copied in order of first use, and unused ones are left out. With 10 vertices
  // already in the group, indices 7, 2, 7 become 10, 11, 10. The table lasts for one call, so
  // separate pieces never share vertices.
  std::vector<uint32_t> renumbered(count, kUnset);
  group.indices.reserve(group.indices.size() + indices.size());
  for (const uint32_t i : indices) {
    if (i >= count) continue;
    if (renumbered[i] == kUnset) {
      renumbered[i] = static_cast<uint32_t>(group.vertices.size() / kMapVertexFloats);
      const float* v = vertices.data() + size_t{i} * kMapVertexFloats;
      group.vertices.insert(group.vertices.end(), v, v + kMapVertexFloats);
    }
    group.indices.push_back(renumbered[i]);
  }
}

std::vector<MapMesh> build_tile_meshes(std::span<const TilePiece> pieces, const MeshMaterials& materials) {
  // Ground and Structure share byte 0 and so merge when their material is the same. The ordered
  // map also fixes the mesh order: by material, then by class byte.
  std::map<std::pair<uint64_t, uint8_t>, MapMesh> groups;
  for (const TilePiece& piece : pieces) {
    if (piece.indices.size() < 3) continue;
    const uint8_t cls = surface_class_byte(piece.surface_class);
    auto [it, inserted] = groups.try_emplace({piece.material, cls});
    if (inserted) it->second = mesh_for_material(materials, piece.material, cls);
    append_mesh(it->second, piece.vertices, piece.indices);
  }
  std::vector<MapMesh> out;
  out.reserve(groups.size());
  for (auto& [key, mesh] : groups)
    if (!mesh.indices.empty()) out.push_back(std::move(mesh));
  return out;
}

// Fills the layer greedily: Ground pieces come before Structure pieces, and higher scores first
// within a class. Groups are kept per tile and material, so output follows tile order rather than
// score order.
std::vector<MapMesh> build_overview_layer(std::vector<OverviewPiece> pieces, const MeshMaterials& materials,
                                          size_t budget) {
  std::stable_sort(pieces.begin(), pieces.end(), [](const OverviewPiece& a, const OverviewPiece& b) {
    if (a.piece.surface_class != b.piece.surface_class) return a.piece.surface_class < b.piece.surface_class;
    // Integer keys keep the comparison a valid ordering even if a score is NaN, which a plain
    // float comparison would not.
    return total_order_key(a.score) > total_order_key(b.score);
  });
  std::map<std::pair<uint8_t, uint64_t>, MapMesh> groups;
  size_t taken = 0;
  std::vector<uint32_t> order, kept;
  std::vector<int32_t> keys;
  for (OverviewPiece& o : pieces) {
    const TilePiece& piece = o.piece;
    if (piece.indices.size() < 3) continue;
    if (taken >= budget) break;
    const size_t room = budget - taken;
    const size_t triangles = piece.indices.size() / 3;
    auto [it, inserted] = groups.try_emplace({o.tile, piece.material});
    // The byte is fixed at 0 because overview_rule lets only Ground and Structure feed this layer.
    if (inserted) it->second = mesh_for_material(materials, piece.material, 0);
    if (triangles <= room) {
      append_mesh(it->second, piece.vertices, std::span(piece.indices).first(triangles * 3));
      taken += triangles;
      continue;
    }
    // This piece does not fit, so only its largest triangles are kept. With a budget of 1000, 990
    // taken and a piece of 40, the 10 largest go in and the next usable piece ends the loop.
    keys.resize(triangles);
    for (size_t t = 0; t < triangles; ++t)
      keys[t] = total_order_key(
          squared_cross(piece.vertices, piece.indices[3 * t], piece.indices[3 * t + 1], piece.indices[3 * t + 2]));
    order.resize(triangles);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] > keys[b]; });
    kept.clear();
    for (size_t k = 0; k < room; ++k)
      kept.insert(kept.end(), piece.indices.begin() + 3 * order[k], piece.indices.begin() + 3 * order[k] + 3);
    append_mesh(it->second, piece.vertices, kept);
    taken += room;
  }
  std::vector<MapMesh> out;
  for (auto& [key, mesh] : groups)
    if (mesh.indices.size() >= kMinOverviewGroupIndices) out.push_back(std::move(mesh));
  return out;
}

}  // namespace vv::map_tiles
