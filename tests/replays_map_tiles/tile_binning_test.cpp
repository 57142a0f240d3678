// Tile partitioning with synthetic world primitives: culling, routing by centroid, thresholds,
// winding, vertex copies, colours, grouping and the overview budget.
#include "src/replays/map_tiles/tile_binning.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tile_binning_test {

using vv::Vec2f;
using vv::Vec3f;
using vv::Vec4f;
using namespace vv::map_tiles;

// A primitive owning its arrays; view() gives the WorldPrimitive with its bounds.
struct Prim {
  std::vector<Vec3f> positions;
  std::vector<uint32_t> indices;
  std::vector<Vec4f> colors;  // empty: no COLOR_0
  float determinant = 1.0f;
  int material = 0;
  std::string mesh = "mesh";
  std::string node = "node";
  std::vector<Vec3f> normals;

  // Appends a triangle of three new vertices.
  Prim& tri(Vec3f a, Vec3f b, Vec3f c) {
    const auto base = static_cast<uint32_t>(positions.size());
    for (const Vec3f& p : {a, b, c}) positions.push_back(p);
    for (uint32_t k = 0; k < 3; ++k) indices.push_back(base + k);
    return *this;
  }
  // A horizontal right triangle with legs `leg` along +x and +z from (x, y, z).
  Prim& flat(float x, float z, float leg, float y = 0) { return tri({x, y, z}, {x, y, z + leg}, {x + leg, y, z}); }

  WorldPrimitive view(const WorldMaterialTable& table) {
    normals.assign(positions.size(), Vec3f{0, 1, 0});
    WorldPrimitive p;
    p.positions = positions;
    p.normals = normals;
    p.vertex_count = positions.size();
    p.colors = colors.empty() ? nullptr : &colors;
    p.indices = indices;
    for (const Vec3f& v : positions)
      for (size_t k = 0; k < 3; ++k) {
        p.bounds_min[k] = std::min(p.bounds_min[k], v[k]);
        p.bounds_max[k] = std::max(p.bounds_max[k], v[k]);
      }
    p.determinant = determinant;
    p.material_index = material;
    p.material = &table.material(material);
    p.mesh_name = mesh;
    p.node_name = node;
    return p;
  }
};

WorldMaterialTable table_of(std::vector<WorldMaterial> materials) {
  WorldMaterialTable t;
  t.materials = std::move(materials);
  t.ignore_vertex_colors.assign(t.materials.size(), 0);
  t.has_vertex_colors.assign(t.materials.size(), 0);
  return t;
}

WorldMaterial named(std::string name, std::string alpha = "OPAQUE") {
  WorldMaterial m;
  m.name = std::move(name);
  m.alpha_mode = std::move(alpha);
  return m;
}

// Triangles per tile key and in the overview after one primitive.
struct Routed {
  std::map<size_t, size_t> tiles;
  size_t overview = 0;
  bool operator==(const Routed&) const = default;
};

Routed route(const WorldMaterialTable& table, Prim p) {
  TileBinner bins(table);
  bins.add(p.view(table));
  Routed r;
  for (size_t key = 0; key < kTileKeys; ++key)
    for (const TilePiece& piece : bins.tile(key)) r.tiles[key] += piece.indices.size() / 3;
  for (const OverviewPiece& o : bins.overview()) r.overview += o.piece.indices.size() / 3;
  return r;
}

TEST(TileBinning, RoutingCullsAndThresholds) {
  // 0 Ground, 1 Structure, 2 MetalTrim, 3 Prop by their names.
  const WorldMaterialTable table =
      table_of({named("asphalt_01"), named("brick_wall"), named("metal_rail"), named("barrel")});
  constexpr size_t kMid = 6 + 12 * 6;  // the cell of the origin
  struct Case {
    const char* name;
    Prim prim;
    Routed want;
  };
  const Case cases[] = {
      {"box wholly east of 388", Prim{}.flat(390, 0, 10), {}},
      {"box 380..395: triangles tested by centroid",
       Prim{}.tri({378, 0, 0}, {378, 0, 3}, {381, 0, 0}).flat(385, 0, 10),
       {{{11 + 12 * 6, 1}}, 1}},
      {"centroid x = 380 falls into tile x 11", Prim{}.tri({379, 0, 0}, {380, 0, 3}, {381, 0, 0}),
       {{{11 + 12 * 6, 1}}, 1}},
      {"centroid x = -380 falls into tile x 0", Prim{}.tri({-381, 0, 0}, {-380, 0, 3}, {-379, 0, 0}),
       {{{0 + 12 * 6, 1}}, 1}},
      {"centroid past |z| 360", Prim{}.tri({0, 0, 359}, {0, 0, 366}, {3, 0, 359}), {}},
      {"centroid above y 225", Prim{}.flat(0, 0, 1, 226), {}},
      {"centroid below y -50", Prim{}.flat(0, 0, 1, -51), {}},
      {"a vertex that is not a number", Prim{}.tri({0, 0, 0}, {0, 0, 1}, {NAN, 0, 0}).flat(0, 0, 1), {{{kMid, 1}}, 1}},
      {"index outside the vertices", [] {
         Prim p;
         p.flat(0, 0, 1);
         p.indices = {0, 1, 7};
         return p;
       }(), {}},
      {"trailing indices are no triangle", [] {
         Prim p;
         p.flat(0, 0, 1);
         p.indices.push_back(0);
         return p;
       }(), {{{kMid, 1}}, 1}},
      // Legs 0.01 and 0.03: area 0.00015, squared cross 9e-8.
      {"0.00015 m2 kept on Ground (0.0001)", Prim{}.tri({0, 0, 0}, {0, 0, 0.03f}, {0.01f, 0, 0}), {{{kMid, 1}}, 0}},
      {"0.00015 m2 dropped on Structure (0.0002)",
       [] {
         Prim p;
         p.tri({0, 0, 0}, {0, 0, 0.03f}, {0.01f, 0, 0});
         p.material = 1;
         return p;
       }(),
       {}},
      {"large Structure feeds the overview",
       [] {
         Prim p;
         p.flat(0, 0, 2);
         p.material = 1;
         return p;
       }(),
       {{{kMid, 1}}, 1}},
      {"small Structure does not",
       [] {
         Prim p;
         p.flat(0, 0, 1);
         p.material = 1;
         return p;
       }(),
       {{{kMid, 1}}, 0}},
      {"MetalTrim never feeds it",
       [] {
         Prim p;
         p.flat(0, 0, 3);
         p.material = 2;
         return p;
       }(),
       {{{kMid, 1}}, 0}},
      {"a Prop under 0.12 m is dropped",
       [] {
         Prim p;
         p.flat(0, 0, 0.1f);
         p.material = 3;
         return p;
       }(),
       {}},
      {"a Prop 5 m across becomes Structure and feeds the overview",
       [] {
         Prim p;
         p.flat(0, 0, 5);
         p.material = 3;
         return p;
       }(),
       {{{kMid, 1}}, 1}},
  };
  for (const Case& c : cases) {
    const Routed got = route(table, c.prim);
    EXPECT_EQ(got.tiles, c.want.tiles) << c.name;
    EXPECT_EQ(got.overview, c.want.overview) << c.name;
  }
}

TEST(TileBinning, WindingVertexCopiesAndUsedMaterials) {
  const WorldMaterialTable table = table_of({named("unused"), named("asphalt_01")});
  // Two triangles sharing the edge (63.33, 0, 0)-(63.33, 0, 10): their centroids lie in tiles
  // x 6 and x 7; a third triangle shares two vertices with the first.
  Prim p;
  p.positions = {{60, 0, 0}, {63.33f, 0, 0}, {63.33f, 0, 10}, {66, 0, 0}, {60, 0, 10}};
  p.indices = {0, 1, 2, 1, 3, 2, 0, 2, 4};
  p.determinant = -1.0f;  // mirrored root: every triangle wound a, c, b
  p.material = 1;
  TileBinner bins(table);
  bins.add(p.view(table));
  EXPECT_EQ(bins.used_materials(), std::vector<uint32_t>{1});
  const auto& left = bins.tile(6 + 12 * 6);
  const auto& right = bins.tile(7 + 12 * 6);
  ASSERT_EQ(left.size(), 1u);
  ASSERT_EQ(right.size(), 1u);
  // Left: (0, 2, 1) then (0, 4, 2); vertices 0, 2, 1, 4 copied once each.
  EXPECT_EQ(left[0].indices, (std::vector<uint32_t>{0, 1, 2, 0, 3, 1}));
  EXPECT_EQ(left[0].vertices.size(), 4 * vv::kMapVertexFloats);
  EXPECT_EQ(left[0].vertices[1 * vv::kMapVertexFloats + 2], 10.0f);  // second copied vertex is vertex 2
  // Right: (1, 2, 3); the shared vertices are copied again into this piece.
  EXPECT_EQ(right[0].indices, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(right[0].vertices.size(), 3 * vv::kMapVertexFloats);
  EXPECT_EQ(left[0].material, 1u);
  EXPECT_EQ(bins.routed_triangles(), 3u);

  // The default material (index -1) is never a used material.
  TileBinner other(table);
  Prim d;
  d.flat(0, 0, 1);
  d.material = -1;
  other.add(d.view(table));
  EXPECT_TRUE(other.used_materials().empty());
  EXPECT_EQ(other.tile(6 + 12 * 6).at(0).material, kDefaultMaterialIndex);
}

TEST(TileBinning, VertexColours) {
  WorldMaterial textured = named("asphalt_01");
  textured.base_color_texture_path = "t.png";
  WorldMaterialTable table =
      table_of({named("asphalt_blend", "BLEND"), named("asphalt_01"), textured, named("asphalt_window")});
  table.ignore_vertex_colors[3] = 1;
  struct Case {
    int material;
    std::vector<Vec4f> colour;  // empty: no COLOR_0
    Vec4f want;
  };
  const Case cases[] = {
      {0, {{0.2f, 0.1f, 0.0f, 0.5f}}, {0.2f, 0.1f, 0.0f, 0.5f}},  // blended, untextured: kept
      {1, {{0.2f, 0.1f, 0.0f, 0.5f}}, {0.2f, 0.1f, 0.0f, 1.0f}},  // opaque: alpha 1
      {2, {{0.2f, 0.1f, 0.0f, 0.5f}}, {1, 1, 1, 1}},              // textured: white
      {3, {{0.2f, 0.1f, 0.0f, 0.5f}}, {1, 1, 1, 1}},              // ignore_vertex_colors
      {0, {{0.005f, 0.005f, 0.005f, 0.005f}}, {1, 1, 1, 1}},      // near black and near clear
      {0, {}, {1, 1, 1, 1}},                                       // no COLOR_0
  };
  for (const Case& c : cases) {
    Prim p;
    p.flat(0, 0, 1);
    if (!c.colour.empty()) p.colors.assign(3, c.colour[0]);
    p.material = c.material;
    TileBinner bins(table);
    bins.add(p.view(table));
    const auto& piece = bins.tile(6 + 12 * 6).at(0);
    for (size_t k = 0; k < 4; ++k)
      EXPECT_FLOAT_EQ(piece.vertices[8 + k], c.want[k]) << "material " << c.material << " channel " << k;
    EXPECT_EQ(piece.vertices[6], 0.0f);  // uv (0, 0) without TEXCOORD_0
  }
}

TEST(TileBinning, TileMeshesGroupByMaterialAndClassByte) {
  const WorldMaterialTable table = table_of({named("paint_01"), named("paint_02")});
  TileBinner bins(table);
  auto add = [&](const char* mesh, int material, float x) {
    Prim p;
    p.flat(x, 0, 1);
    p.mesh = mesh;
    p.material = material;
    bins.add(p.view(table));
  };
  add("floor_a", 0, 0);  // Ground
  add("barrel", 0, 1);   // Prop
  add("wall_b", 0, 2);   // Structure: shares byte 0 with Ground
  add("floor_c", 0, 3);
  add("floor_d", 1, 4);
  const MeshMaterials materials{table.materials, [](uint64_t m) { return m == 1 ? std::optional<uint32_t>(7) : std::nullopt; }};
  const auto meshes = build_tile_meshes(bins.tile(6 + 12 * 6), materials);
  ASSERT_EQ(meshes.size(), 3u);
  EXPECT_EQ(meshes[0].surface_class, 0);
  EXPECT_EQ(meshes[0].indices.size(), 9u);  // floor_a, wall_b, floor_c in list order
  EXPECT_EQ(meshes[0].indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(meshes[0].vertices[3 * vv::kMapVertexFloats], 2.0f);  // wall_b's first vertex second
  EXPECT_FALSE(meshes[0].texture);
  EXPECT_EQ(meshes[1].surface_class, 3);
  EXPECT_EQ(meshes[2].texture, 7u);
}

// One overview piece of `triangles` flat triangles in `tile` with legs growing by 0.1 m.
OverviewPiece piece(uint8_t tile, SurfaceClass c, float score, size_t triangles, uint64_t material = 0) {
  Prim p;
  for (size_t t = 0; t < triangles; ++t) p.flat(static_cast<float>(t), 0, 1.0f + 0.1f * static_cast<float>(t));
  OverviewPiece o{tile, score, {}};
  o.piece.material = material;
  o.piece.surface_class = c;
  for (const Vec3f& v : p.positions) {
    const float vertex[vv::kMapVertexFloats] = {v[0], v[1], v[2], 0, 1, 0, 0, 0, 1, 1, 1, 1};
    o.piece.vertices.insert(o.piece.vertices.end(), std::begin(vertex), std::end(vertex));
  }
  o.piece.indices = p.indices;
  return o;
}

TEST(TileBinning, OverviewBudgetAndSmallGroups) {
  const WorldMaterialTable table = table_of({named("asphalt_01"), named("brick_wall")});
  const MeshMaterials materials{table.materials, {}};
  std::vector<OverviewPiece> pieces;
  pieces.push_back(piece(3, SurfaceClass::Structure, 99.0f, 20, 1));  // sorted after every Ground piece
  pieces.push_back(piece(1, SurfaceClass::Ground, 1.0f, 20));         // fits only partly: largest kept
  pieces.push_back(piece(2, SurfaceClass::Ground, 5.0f, 14));
  pieces.push_back(piece(4, SurfaceClass::Ground, 9.0f, 11));         // taken whole, then dropped (< 12)
  const auto meshes = build_overview_layer(pieces, materials, 40);
  // 11 (tile 4) + 14 (tile 2) + 15 of tile 1's 20 = 40; tile 4's group is under 36 indices.
  ASSERT_EQ(meshes.size(), 2u);
  EXPECT_EQ(meshes[0].indices.size(), 15u * 3);  // tile 1 first in key order
  EXPECT_EQ(meshes[1].indices.size(), 14u * 3);
  EXPECT_EQ(meshes[0].surface_class, 0);
  // The largest five of tile 1's triangles are its last ones; the first five are left out.
  float smallest_x = 1e9f;
  for (size_t v = 0; v < meshes[0].vertices.size(); v += vv::kMapVertexFloats)
    smallest_x = std::min(smallest_x, meshes[0].vertices[v]);
  EXPECT_EQ(smallest_x, 5.0f);
  EXPECT_EQ(meshes[0].vertices[0], 19.0f);  // kept in size order, largest first

  // With room for everything, twelve triangles make a mesh and eleven do not.
  const auto all = build_overview_layer({piece(0, SurfaceClass::Ground, 1, 12), piece(1, SurfaceClass::Ground, 1, 11)},
                                        materials);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].indices.size(), 36u);
}

}  // namespace tile_binning_test
