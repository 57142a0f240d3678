#pragma once
// Triangles of world primitives cut into the 12 x 12 tile grid and the overview layer, and
// merged into the meshes of the tile layer files.
//
//   TileBinner bins(materials);          // the material table of the world glTF
//   bins.add(primitive);                 // each WorldPrimitive, in scene-walk order
//   ... colour correction and textures over bins.used_materials() ...
//   for each key x + 12 z, z-major: build_tile_meshes(bins.take_tile(key), ...)
//   build_overview_layer(bins.take_overview(), ...)
//
// add(): the primitive is dropped when a bound is not finite or its box lies wholly outside
// x -388..388, y -54..231, z -368..368, or when the size rules drop its surface class. Each
// complete index triple (wound a, c, b when the root determinant is negative) is skipped when an
// index is outside the vertices, its centroid (f32, x 0.33333334) is past |x| 380, |z| 360 or
// y -50..225, or its squared cross product is below 4 t^2 (t the class's least area) or not a
// number (a vertex that is not a number; the bounds ignore such coordinates); otherwise
// it goes to the tile of its centroid, and also to that tile's overview piece when the class
// feeds the overview and the squared cross reaches the overview's least. A vertex is copied once
// into each piece that uses it: uv (0, 0) and colour (1, 1, 1, 1) when absent; RGB white when
// the material has a texture, is marked ignore_vertex_colors, or r + g + b < 0.02; alpha 1 when
// the material is OPAQUE or the alpha is below 0.01.
//
// Pieces are flat vectors; the vertex map of a primitive is a dense array reset by generation
// stamps (a vertex in a second tile goes to a small side map), so nothing is allocated per
// triangle. Groups are ordered maps: the same primitives give the same meshes in the same order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "src/replays/map_tiles/map_records.h"
#include "src/replays/map_tiles/surface_class.h"
#include "src/replays/map_tiles/world_material.h"
#include "src/replays/map_tiles/world_primitive.h"

namespace vv::map_tiles {

inline constexpr size_t kTileKeys = 144;  // key x + 12 z
inline constexpr size_t OVERVIEW_TRIANGLE_BUDGET = 650000;
inline constexpr size_t kMinOverviewGroupIndices = 36;  // 12 triangles
// The material index of pieces that use DEFAULT_WORLD_MATERIAL; sorts after every real one.
inline constexpr uint64_t kDefaultMaterialIndex = std::numeric_limits<uint64_t>::max();

struct TilePiece {
  std::vector<float> vertices;  // kMapVertexFloats per vertex, in order of first use
  std::vector<uint32_t> indices;
  uint64_t material = kDefaultMaterialIndex;
  SurfaceClass surface_class = SurfaceClass::Prop;  // after the size rules
};

struct OverviewPiece {
  uint8_t tile = 0;  // key x + 12 z
  float score = 0.0f;  // overview_priority_score
  TilePiece piece;
};

class TileBinner {
 public:
  explicit TileBinner(const WorldMaterialTable& materials);

  void add(const WorldPrimitive& primitive);

  // Material indices inside the table that received at least one tile or overview triangle.
  std::vector<uint32_t> used_materials() const;
  const std::vector<TilePiece>& tile(size_t key) const { return tiles_[key]; }
  const std::vector<OverviewPiece>& overview() const { return overview_; }
  // Hands a tile's pieces (or the overview's) over, leaving that list empty.
  std::vector<TilePiece> take_tile(size_t key);
  std::vector<OverviewPiece> take_overview();
  // Triangles that reached a tile so far.
  uint64_t routed_triangles() const { return routed_; }

 private:
  struct Builder {
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
  };
  // Where each vertex of the current primitive went: its first tile in the dense arrays, any
  // further tile in `extra`, keyed by vertex x 256 + tile.
  struct VertexMap {
    std::vector<uint32_t> stamp, local;
    std::vector<uint8_t> tile;
    std::unordered_map<uint64_t, uint32_t> extra;
    uint32_t generation = 0;
    void start(size_t vertex_count);
  };
  struct VertexStyle {
    bool white_rgb = false;  // textured or ignore_vertex_colors
    bool opaque = false;
  };

  void add_triangle(Builder& b, VertexMap& map, uint8_t key, const std::array<uint32_t, 3>& tri,
                    const WorldPrimitive& p, VertexStyle style);
  void flush(const WorldPrimitive& p, SurfaceClass c);

  const WorldMaterialTable& materials_;
  std::array<std::vector<TilePiece>, kTileKeys> tiles_;
  std::vector<OverviewPiece> overview_;
  std::vector<uint8_t> used_;  // by material index
  std::array<Builder, kTileKeys> tile_builders_, overview_builders_;
  std::vector<uint8_t> active_tiles_, active_overview_;
  VertexMap tile_map_, overview_map_;
  uint64_t routed_ = 0;
};

// How meshes get their material: the (corrected) material table and the texture table index
// of a material (none: -1 in the file).
struct MeshMaterials {
  const std::vector<WorldMaterial>& materials;
  std::function<std::optional<uint32_t>(uint64_t material)> texture;
};

// A mesh of the material and class byte, without geometry.
MapMesh mesh_for_material(const MeshMaterials& materials, uint64_t material, uint8_t surface_class);

// Appends the triangles of `indices` to `group`: each piece vertex the first time an index
// names it, every index renumbered to the group's vertices.
void append_mesh(MapMesh& group, std::span<const float> vertices, std::span<const uint32_t> indices);

// One tile's meshes: pieces of fewer than 3 indices dropped, the rest merged in list order into
// groups by (material index, class byte), one mesh per non-empty group in key order.
std::vector<MapMesh> build_tile_meshes(std::span<const TilePiece> pieces, const MeshMaterials& materials);

// The overview layer: pieces sorted (stably) by class, then by score, larger first; taken whole
// while `budget` triangles last, the first piece that does not fit keeps its largest triangles
// (squared cross product, stably); merged into groups by (tile key, material index); groups of
// at least 36 indices become meshes of class byte 0, in key order.
std::vector<MapMesh> build_overview_layer(std::vector<OverviewPiece> pieces, const MeshMaterials& materials,
                                          size_t budget = OVERVIEW_TRIANGLE_BUDGET);

}  // namespace vv::map_tiles
