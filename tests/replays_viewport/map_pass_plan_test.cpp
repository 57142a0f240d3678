// The opaque map pass's choices: distance classes, shadow receipt, textures, blend meshes and the
// overview hidden by loaded, wanted tiles.
#include <gtest/gtest.h>

#include <algorithm>

#include "src/replays/viewport/map_pass_plan.h"

namespace vv::replay_viewport_map_pass_test {
namespace {

// A 1 m box centred `d` metres along +x.
GpuMapMesh mesh_at(float d, uint8_t distance_class = 0, uint8_t alpha_mode = 0) {
  GpuMapMesh m;
  m.bounds_min = {d - 0.5f, 0, -0.5f};
  m.bounds_max = {d + 0.5f, 0, 0.5f};
  m.distance_class = distance_class;
  m.alpha_mode = alpha_mode;
  m.index_count = 3;
  return m;
}

// Eye and focus at the origin; no culling plane (zero planes accept everything).
FrameView open_view(std::vector<TileCell> order) {
  FrameView v;
  v.tile_order = std::move(order);
  return v;
}

MapPassInput input_of(const TileMap& tiles) {
  MapPassInput in;
  in.tiles = &tiles;
  in.white_texture = 1;
  in.grid = MapGrid{{-380, 380, -360, 360}, {12, 12}};
  return in;
}

bool drawn(const std::vector<MapDrawItem>& items, const GpuMapMesh& m) {
  return std::any_of(items.begin(), items.end(), [&](const MapDrawItem& i) { return i.mesh == &m; });
}

TEST(MapPassPlan, DistanceClassesAndShadowReceipt) {
  // Tile bounds start just past the mesh boxes' nearest point, as uploads make them.
  GpuTile tile;
  for (float d : {219.5f, 221.5f}) tile.meshes.push_back(mesh_at(d, 2));   // 219 m and 221 m away
  for (float d : {139.5f, 141.5f}) tile.meshes.push_back(mesh_at(d, 3));   // 139 m, 141 m
  tile.meshes.push_back(mesh_at(999.5f, 1));
  tile.meshes.push_back(mesh_at(55.5f));                                    // 55 m from the focus
  tile.meshes.push_back(mesh_at(57.5f));                                    // 57 m
  tile.meshes.push_back(mesh_at(1.0f, 0, 2));                               // blend: not here
  tile.bounds_min = {10, 0, -1};
  tile.bounds_max = {1000, 0, 1};
  TileMap tiles;
  tiles[{6, 6}] = tile;
  const auto items = plan_opaque_map(input_of(tiles), open_view({{6, 6}}), true);
  const auto& m = tiles.at({6, 6}).meshes;
  EXPECT_TRUE(drawn(items, m[0]));
  EXPECT_FALSE(drawn(items, m[1]));
  EXPECT_TRUE(drawn(items, m[2]));
  EXPECT_FALSE(drawn(items, m[3]));
  EXPECT_TRUE(drawn(items, m[4])) << "class 1 has no limit";
  EXPECT_FALSE(drawn(items, m[7]));
  const auto shadow_of = [&](const GpuMapMesh& mesh) {
    return std::find_if(items.begin(), items.end(), [&](const MapDrawItem& i) { return i.mesh == &mesh; })->receive_shadow;
  };
  EXPECT_TRUE(shadow_of(m[5]));
  EXPECT_FALSE(shadow_of(m[6]));

  // Without the shadow pass, or with the cell beyond 64 m of the focus, no tile mesh takes shadows.
  for (const auto& it : plan_opaque_map(input_of(tiles), open_view({{6, 6}}), false)) EXPECT_FALSE(it.receive_shadow);
  tiles.at({6, 6}).bounds_min = {65, 0, -1};
  for (const auto& it : plan_opaque_map(input_of(tiles), open_view({{6, 6}}), true)) EXPECT_FALSE(it.receive_shadow);
  EXPECT_TRUE(plan_opaque_map(input_of(tiles), open_view({}), true).empty()) << "only wanted tiles are drawn";
}

TEST(MapPassPlan, OverviewUnderLoadedWantedTiles) {
  TileMap tiles;
  tiles[{6, 6}] = GpuTile{{mesh_at(20)}, 1, {0, 0, 0}, {63, 0, 59}};
  MapPassInput in = input_of(tiles);
  GpuMapMesh over;  // cell (6, 6): x 0..63.3, z 0..60
  over.bounds_min = {1, 0, 1};
  over.bounds_max = {60, 0, 58};
  const std::vector<GpuMapMesh> overview{over, mesh_at(5, 0, 2)};
  in.overview = overview;
  auto items = plan_opaque_map(in, open_view({{6, 6}}), false);
  EXPECT_FALSE(drawn(items, overview[0])) << "covered by a loaded, wanted tile";
  EXPECT_FALSE(drawn(items, overview[1])) << "blend meshes wait for the blend pass";
  items = plan_opaque_map(in, open_view({}), false);
  EXPECT_TRUE(drawn(items, overview[0])) << "the tile left the wanted list";
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.front().layer, MapLayer::Overview);
  const TileMap none;
  MapPassInput bare = input_of(none);
  bare.overview = overview;
  EXPECT_TRUE(drawn(plan_opaque_map(bare, open_view({{6, 6}}), false), overview[0])) << "no tile loaded yet";
}

TEST(MapPassPlan, TexturesZiplinesAndRopes) {
  const std::vector<uint32_t> textures{0, 42};
  EXPECT_EQ(map_mesh_texture(std::nullopt, textures, 1), 1u);
  EXPECT_EQ(map_mesh_texture(0u, textures, 1), 1u) << "a texture that failed to upload";
  EXPECT_EQ(map_mesh_texture(1u, textures, 1), 42u);
  EXPECT_EQ(map_mesh_texture(2u, textures, 1), 1u) << "beyond the table";
  EXPECT_EQ(rope_mesh_texture(0u, 9, 1), 9u);
  EXPECT_EQ(rope_mesh_texture(1u, 9, 1), 1u);
  EXPECT_EQ(rope_mesh_texture(std::nullopt, 9, 1), 1u);
  EXPECT_EQ(rope_mesh_texture(0u, 0, 1), 1u);

  const TileMap none;
  MapPassInput in = input_of(none);
  const std::vector<GpuMapMesh> ziplines{mesh_at(3, 0, 2)};
  std::vector<GpuMapMesh> ropes{mesh_at(4)};
  ropes[0].texture_slot = 0;
  in.ziplines = ziplines;
  in.ropes = ropes;
  in.rope_texture = 9;
  const auto items = plan_opaque_map(in, open_view({}), true);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].layer, MapLayer::Zipline) << "a blend zipline is drawn here";
  EXPECT_EQ(items[1].texture, 9u);
  EXPECT_FALSE(items[0].receive_shadow || items[1].receive_shadow);
}

}  // namespace
}  // namespace vv::replay_viewport_map_pass_test
