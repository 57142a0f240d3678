// Which tiles hide a coarse mesh, mesh and tile bounds, the tile cache's eviction and the
// upload limits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "src/replays/viewport/tile_cache.h"
#include "src/replays/viewport/upload_caps.h"

namespace vv::replay_viewport_tile_test {
namespace {

// The bounds read as x from -380 to 380 and z from -360 to 360, so twelve columns and rows give
// cells of 760 / 12 = 63.3 m by 720 / 12 = 60 m. A point's column is (x + 380) / 63.3 rounded
// down: x = 0 gives exactly 6, which is why it belongs to cell 6 and not to cell 5.
const MapGrid kGrid{{-380, 380, -360, 360}, {12, 12}};

GpuTile tile_at(uint64_t used) {
  GpuTile t;
  t.last_used = used;
  t.meshes.push_back(GpuMapMesh{});
  return t;
}

TEST(VisibleTileRange, Cases) {
  // Cell (6, 6) covers x 0..63.3 and z 0..60; (7, 6) the next 63.3 m in x.
  TileMap loaded;
  // Row 6 has columns 6, 7 and 11 loaded and a gap at 8 to 10. The case that reaches x = 190 wants
  // cell 8 as well, so only its absence from this map can make the answer false.
  loaded[{6, 6}] = tile_at(1);
  loaded[{7, 6}] = tile_at(1);
  loaded[{11, 6}] = tile_at(1);
  const std::vector<TileCell> both{{6, 6}, {7, 6}, {11, 6}};
  struct Case {
    const char* name;
    float x0, z0, x1, z1;
    std::optional<MapGrid> grid;
    std::vector<TileCell> wanted;
    bool covered;
  };
  // The footprint is pulled in at its sides before its cells are looked up, and the edge cases
  // agree with 2 m a side: 382 - 2 = 380 lies on the upper edge and is refused, while 381.9 - 2 =
  // 379.9 is still in column 11. A footprint too narrow for that shrinks to its centre instead.
  // Every cell touched must be both wanted and loaded.
  const Case cases[] = {
      {"one cell, wanted and loaded", 10, 10, 50, 50, kGrid, both, true},
      // Shrunk to its centre (x 63.5, cell 7): cell 6, under its left edge, is not asked for.
      {"3 m footprint tests the cell under its centre", 62, 30, 65, 33, kGrid, {{7, 6}}, true},
      {"x = 0 falls in cell 6", -1, 10, 1, 50, kGrid, {{6, 6}}, true},
      {"x = 0 with cell 5 wanted", -1, 10, 1, 50, kGrid, {{5, 6}}, false},
      {"two cells", 10, 10, 120, 50, kGrid, both, true},
      {"second cell not wanted", 10, 10, 120, 50, kGrid, {{6, 6}}, false},
      {"second cell not loaded", 10, 10, 190, 50, kGrid, {{6, 6}, {7, 6}, {8, 6}}, false},
      {"reaches the grid's edge at 380", 320, 10, 382, 50, kGrid, both, false},
      {"inside the last column", 320, 10, 381.9f, 50, kGrid, both, true},
      {"outside on the low side", -385, 10, -300, 50, kGrid, both, false},
      {"no grid", 10, 10, 50, 50, std::nullopt, both, false},
      {"inverted footprint", 50, 10, 10, 50, kGrid, both, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(visible_tile_range(c.x0, c.z0, c.x1, c.z1, c.grid, c.wanted, loaded), c.covered) << c.name;
  EXPECT_FALSE(visible_tile_range(10, 10, 50, 50, kGrid, both, {})) << "no tiles loaded";
}

TEST(TileBounds, NanAndInfinity) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Twelve floats a vertex with the position first, the same stride that the mesh cap test passes.
  const auto vertex = [](float x, float y, float z) { return std::vector<float>{x, y, z, 0, 1, 0, 0, 0, 1, 1, 1, 1}; };
  std::vector<float> v = vertex(1, 2, 3);
  const auto more = vertex(-1, nan, 5);
  v.insert(v.end(), more.begin(), more.end());
  // Only y of the second vertex is NaN, so its x and z still count: x spans -1 to 1, z spans 3 to
  // 5, and y stays at the first vertex's 2.
  Bounds b = vertex_bounds(v);
  EXPECT_EQ(b.min, (Vec3f{-1, 2, 3}));
  EXPECT_EQ(b.max, (Vec3f{1, 2, 5})) << "a NaN leaves its axis alone";
  EXPECT_EQ(vertex_bounds(vertex(inf, 0, 0)).max, (Vec3f{0, 0, 0})) << "infinite: all zero";
  EXPECT_EQ(vertex_bounds({}).min, (Vec3f{0, 0, 0}));

  // The second mesh keeps its default bounds, which are all zero. They are merged like real ones,
  // so the minimum drops from 10 to 0 while the maximum stays 20.
  GpuMapMesh far, zero;
  far.bounds_min = {10, 10, 10};
  far.bounds_max = {20, 20, 20};
  const std::vector<GpuMapMesh> meshes{far, zero};
  b = tile_bounds(meshes);
  EXPECT_EQ(b.min, (Vec3f{0, 0, 0})) << "an all-zero mesh pulls the tile to the origin";
  EXPECT_EQ(b.max, (Vec3f{20, 20, 20}));
  EXPECT_EQ(tile_bounds({}).max, (Vec3f{0, 0, 0}));
}

// Holds what insert_tile changes through references. Both lists grow over all inserts of one
// instance, so each scenario below starts with its own Cache.
struct Cache {
  TileMap tiles;
  std::vector<TileCell> evicted;
  std::vector<uint32_t> deleted;  // vertex arrays handed to the deleter
  void insert(TileCell c, uint64_t frame, std::span<const TileCell> wanted, uint32_t vao = 0) {
    GpuTile t;
    t.last_used = frame;
    // With vao 0 the tile gets no mesh, so evicting it adds nothing to the deleted list.
    if (vao != 0) t.meshes.push_back(GpuMapMesh{.vao = vao});
    insert_tile(tiles, c, std::move(t), wanted, evicted, [this](const GpuMapMesh& m) { deleted.push_back(m.vao); });
  }
};

// Walks the grid row by row, twelve columns to a row: 13 gives (1, 1) and 96 gives (0, 8). Indices
// 0 to 143 give distinct cells, so the 97 inserts never hit the same cell twice.
TileCell nth(int i) { return {static_cast<uint8_t>(i % 12), static_cast<uint8_t>(i / 12)}; }

TEST(TileCache, EvictsTheLeastRecentlyWanted) {
  Cache unwanted;
  // Frames run from 1 to 97, so the 97th insert overflows the cache and cell 0, with frame 1, is
  // the oldest. Its vertex array is 100 + 0.
  for (int i = 0; i < 97; ++i) unwanted.insert(nth(i), uint64_t(i + 1), {}, uint32_t(100 + i));
  EXPECT_EQ(unwanted.tiles.size(), TILE_CACHE_CAPACITY);
  EXPECT_EQ(unwanted.evicted, (std::vector<TileCell>{nth(0)}));
  EXPECT_EQ(unwanted.deleted, (std::vector<uint32_t>{100}));

  // Every cell wanted: the oldest goes anyway.
  std::vector<TileCell> all;
  for (int i = 0; i < 97; ++i) all.push_back(nth(i));
  Cache wanted;
  for (int i = 0; i < 97; ++i) wanted.insert(nth(i), uint64_t(i + 1), all);
  EXPECT_EQ(wanted.evicted, (std::vector<TileCell>{nth(0)}));

  // A wanted cell survives an older unwanted one... and the oldest unwanted one goes first.
  Cache mixed;
  for (int i = 0; i < 96; ++i) mixed.insert(nth(i), uint64_t(i + 1), {});
  const std::vector<TileCell> keep{nth(0), nth(1)};
  // Cells 0 and 1 have the oldest frames, 1 and 2, but are wanted. The oldest cell outside the
  // list is number 2, with frame 3.
  mixed.insert(nth(96), 97, keep);
  EXPECT_EQ(mixed.evicted, (std::vector<TileCell>{nth(2)}));

  // Stamping makes a cell recent.
  stamp_wanted_tiles(mixed.tiles, std::vector<TileCell>{nth(3), {11, 11}}, 500);
  EXPECT_EQ(mixed.tiles.at(nth(3)).last_used, 500u);
  EXPECT_FALSE(mixed.tiles.contains({11, 11})) << "an uncached wanted cell is ignored";
}

TEST(TileCache, SameCellTwiceAndEmptyTiles) {
  Cache c;
  // Replacing a cell's tile frees the old meshes through the deleter but does not count as an
  // eviction, so the evicted list stays empty.
  c.insert({3, 4}, 1, {}, 7);
  c.insert({3, 4}, 2, {}, 8);
  EXPECT_EQ(c.tiles.size(), 1u);
  EXPECT_EQ(c.tiles.at({3, 4}).meshes.at(0).vao, 8u);
  EXPECT_EQ(c.deleted, (std::vector<uint32_t>{7})) << "the first entry's objects are deleted";
  EXPECT_TRUE(c.evicted.empty());
  // Tiles without meshes count against the capacity.
  Cache empty;
  for (int i = 0; i < 97; ++i) empty.insert(nth(i), uint64_t(i + 1), {});
  EXPECT_EQ(empty.tiles.size(), TILE_CACHE_CAPACITY);
  EXPECT_EQ(empty.evicted.size(), 1u);
}

TEST(UploadCaps, ImagesAndMeshes) {
  struct Image {
    uint32_t w, h;
    size_t bytes;
    int64_t gl_max;
    bool ok;
  };
  // The byte count must be exactly width * height * 4, so 2 x 2 accepts only 16. A side may be at
  // most 4096 even where gl_max allows more, and a smaller gl_max lowers that limit.
  const Image images[] = {
      {1, 1, 4, 16384, true},     {4096, 1, 4096 * 4, 16384, true}, {4097, 1, 4097 * 4, 16384, false},
      {0, 1, 0, 16384, false},    {2, 2, 15, 16384, false},         {2, 2, 17, 16384, false},
      {4096, 1, 4096 * 4, 2048, false},
  };
  for (const Image& i : images)
    EXPECT_EQ(image_fits_caps(i.w, i.h, i.bytes, i.gl_max), i.ok) << i.w << "x" << i.h << " " << i.bytes;

  const std::vector<uint32_t> tri{0, 1, 2};
  // 36 floats at 12 a vertex make three vertices, just enough for index 2.
  EXPECT_TRUE(mesh_fits_caps(36, tri, 12));
  EXPECT_FALSE(mesh_fits_caps(35, tri, 12)) << "a partial vertex";
  EXPECT_FALSE(mesh_fits_caps(24, tri, 12)) << "index 2 of two vertices";
  EXPECT_TRUE(mesh_fits_caps(kMaxMeshVertices * 12, tri, 12));
  EXPECT_FALSE(mesh_fits_caps((kMaxMeshVertices + 1) * 12, tri, 12));
  // All indices are 0 and thus valid for three vertices, so only their number can be refused. The
  // last check views the same data one index shorter.
  const std::vector<uint32_t> many(kMaxMeshIndices + 1, 0);
  EXPECT_FALSE(mesh_fits_caps(36, many, 12));
  EXPECT_TRUE(mesh_fits_caps(36, std::span(many).first(kMaxMeshIndices), 12));
}

}  // namespace
}  // namespace vv::replay_viewport_tile_test
