// The layers baked from the entity lump (ziplines, world props) and the tube builders.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "src/replays/map_tiles/atlas_folder.h"
#include "src/replays/map_tiles/entity_lump.h"
#include "src/replays/map_tiles/tile_layer.h"
#include "src/replays/map_tiles/tube_mesh.h"
#include "src/replays/map_tiles/world_props_bake.h"
#include "src/replays/map_tiles/world_props_file.h"
#include "src/replays/map_tiles/zipline_layer.h"
#include "tests/support/files.h"

namespace vv {
namespace entity_layers_test {

namespace fs = std::filesystem;

// A NaN on either side makes the comparison false, so it counts as a mismatch.
bool near(float a, float b, float eps = 1e-4f) { return std::abs(a - b) <= eps; }
// Reads three floats from a, which usually points into the middle of a vertex. The tolerance holds
// for each axis on its own, not for the distance.
bool near3(const float* a, const std::array<float, 3>& b, float eps = 1e-4f) {
  return near(a[0], b[0], eps) && near(a[1], b[1], eps) && near(a[2], b[2], eps);
}

// One entity block per element; each element is its key/value lines.
std::string lump_of(const std::vector<std::string>& blocks) {
  // Each element must end with a line break, or the next separator would run on from its last
  // line.
  std::string out = "// exported entities\n";
  for (const std::string& b : blocks) out += "====\n" + b;
  return out;
}

// Index and origin are taken as text so that cases can pass values that do not parse. The path
// argument has to equal the id given to zipline_path for the node to belong to it.
std::string node(const char* path, const char* index, const char* origin, const std::string& extra = "") {
  return std::string("classname citadel_zipline_path_node\npath_uniqueid ") + path + "\npath_index " + index +
         "\norigin " + origin + "\n" + extra;
}
std::string zipline_path(const char* id, const std::string& extra = "") {
  return std::string("classname citadel_zipline_path\nhammeruniqueid ") + id + "\n" + extra;
}

// A data folder with the lump of map "m1".
struct LumpFolder {
  // Members are initialised in the order they are declared, and atlas is built from dir, so dir
  // has to come first. The constructor writes only the lump; the atlas folder is left for the bake
  // to create.
  testkit::TempDir dir;
  fs::path atlas = dir / "atlas";
  explicit LumpFolder(const std::string& lump) { testkit::write_file(map_entity_lump_path(dir.path(), "m1"), lump); }
};

// Within a vertex, floats 0 to 2 are the position, 3 to 5 the normal, 6 and 7 the texture
// coordinates and 8 to 11 the colour. There is no range check, so i must be below the vertex
// count.
const float* vertex(const MapMesh& m, size_t i) { return m.vertices.data() + i * kMapVertexFloats; }

TEST(EntityLayers, Ziplines) {
  // The colour of a path without tint or team: 200, 200, 220 scaled to 0..1, times 0.72, plus an
  // offset for each channel. Red comes to 0.784 x 0.72 + 0.2632 = 0.828.
  const float grey_r = 200.0f / 255 * 0.72f + 0.2632f, grey_g = 200.0f / 255 * 0.72f + 0.266f,
              grey_b = 220.0f / 255 * 0.72f + 0.2744f;
  struct Case {
    const char* name;
    std::vector<std::string> blocks;
    // A span has 11 rings of 9 vertices, so 99, and the 10 gaps between rings take 8 sides x 2
    // triangles x 3 = 480 indices. Three nodes make two spans and 198 vertices. Zero means that no
    // mesh is expected, and the two fields below then go unread.
    size_t vertices;
    std::array<float, 3> first_colour{};
    std::array<float, 3> first_point{};  // the centre of the first ring, metres
  };
  // Origins are in game units and swap axes on the way: the game's y becomes the first coordinate,
  // at 0.0254 metres a unit, so y = 100 gives 2.54. That is how first_point tells which node came
  // first: with equal indices, the node at y = 300 stays ahead and gives 7.62. A black tint leaves
  // just the three offsets, so the repeated id shows that the later entity sets the colour while
  // the path keeps its first place.
  const Case cases[] = {
      {"three nodes: two spans", {zipline_path("p1"), node("p1", "0", "0 0 0"), node("p1", "1", "100 0 0"),
        node("p1", "2", "200 0 0")}, 198, {grey_r, grey_g, grey_b}, {0, 0, 0}},
      {"one node: nothing", {zipline_path("p1"), node("p1", "0", "0 0 0")}, 0},
      {"nodes sorted by index", {zipline_path("p1"), node("p1", "2", "0 0 0"), node("p1", "0", "0 100 0"),
        node("p1", "1", "0 200 0")}, 198, {grey_r, grey_g, grey_b}, {2.54f, 0, 0}},
      {"equal indices keep lump order", {zipline_path("p1"), node("p1", "1", "0 300 0"), node("p1", "1", "0 0 0")},
       99, {grey_r, grey_g, grey_b}, {7.62f, 0, 0}},
      {"a disabled node is left out", {zipline_path("p1"), node("p1", "0", "0 0 0", "enabled 0\n"),
        node("p1", "1", "0 100 0", "enabled 1\n"), node("p1", "2", "0 200 0")}, 99, {grey_r, grey_g, grey_b},
       {2.54f, 0, 0}},
      {"an inactive path is left out", {zipline_path("p1", "start_active 0\n"), node("p1", "0", "0 0 0"),
        node("p1", "1", "0 100 0")}, 0},
      {"team 2 colours its span", {zipline_path("p1"), node("p1", "0", "0 0 0", "teamnumber 2\n"),
        node("p1", "1", "0 100 0")}, 99, {1.0f, 0.74f, 0.26f}},
      {"team 3 colours its span", {zipline_path("p1"), node("p1", "0", "0 0 0", "teamnumber 3\n"),
        node("p1", "1", "0 100 0")}, 99, {0.34f, 0.72f, 1.0f}},
      {"team 300 is no team", {zipline_path("p1"), node("p1", "0", "0 0 0", "teamnumber 300\n"),
        node("p1", "1", "0 100 0")}, 99, {grey_r, grey_g, grey_b}},
      {"tint in 0..255", {zipline_path("p1", "color_tint 100 150 200\n"), node("p1", "0", "0 0 0"),
        node("p1", "1", "0 100 0")}, 99,
       {100.0f / 255 * 0.72f + 0.2632f, 150.0f / 255 * 0.72f + 0.266f, 200.0f / 255 * 0.72f + 0.2744f}},
      {"tint in 0..1", {zipline_path("p1", "color_tint 0.5 0 1\n"), node("p1", "0", "0 0 0"),
        node("p1", "1", "0 100 0")}, 99, {0.5f * 0.72f + 0.2632f, 0.266f, 0.72f + 0.2744f}},
      {"a node without path id, index or origin is left out",
       {zipline_path("p1"), node("p1", "0", "0 0 0"), node("", "1", "0 1 0"), node("p1", "-1", "0 1 0"),
        node("p1", "2", "0 1"), node("p1", "3", "0 100 0")}, 99, {grey_r, grey_g, grey_b}},
      {"nodes of an unknown path", {zipline_path("p1"), node("p2", "0", "0 0 0"), node("p2", "1", "0 1 0")}, 0},
      {"the same id twice: first place, second colour",
       {zipline_path("a"), zipline_path("b"), zipline_path("a", "color_tint 0 0 0\n"), node("b", "0", "0 500 0"),
        node("b", "1", "0 600 0"), node("a", "0", "0 0 0"), node("a", "1", "0 100 0")}, 198,
       {0.2632f, 0.266f, 0.2744f}, {0, 0, 0}},
      {"no zipline entities", {"classname info_target\norigin 0 0 0\n"}, 0},
  };
  for (const Case& c : cases) {
    LumpFolder f(lump_of(c.blocks));
    auto meshes = bake_ziplines("m1", f.dir.path(), std::nullopt, std::nullopt, f.atlas, 5);
    ASSERT_TRUE(meshes) << c.name;
    // The file is read back in every case, also where no zipline is left, so an empty result must
    // still be written as a valid layer.
    auto stored = read_tile_layer(f.atlas / "ziplines.vtt");
    ASSERT_TRUE(stored) << c.name << ": " << stored.error();
    EXPECT_EQ(*stored, *meshes) << c.name;
    if (c.vertices == 0) {
      EXPECT_TRUE(meshes->empty()) << c.name;
      continue;
    }
    // All paths share one mesh: the case with paths a and b has 198 vertices here, not two meshes
    // of 99.
    ASSERT_EQ(meshes->size(), 1u) << c.name;
    const MapMesh& m = meshes->front();
    EXPECT_EQ(m.vertices.size(), c.vertices * kMapVertexFloats) << c.name;
    EXPECT_EQ(m.indices.size(), c.vertices / 99 * 480) << c.name;
    EXPECT_TRUE(near3(vertex(m, 0) + 8, c.first_colour)) << c.name;
    EXPECT_EQ(vertex(m, 0)[11], 1.0f);
    // The mean of one ring is its centre. Only 8 of the 9 vertices are summed, because the ninth
    // repeats the first and would pull the mean to its side.
    float centre[3] = {0, 0, 0};
    for (int k = 0; k < 8; ++k)
      for (int a = 0; a < 3; ++a) centre[a] += vertex(m, k)[a] / 8;
    EXPECT_TRUE(near3(centre, c.first_point)) << c.name;
  }
}

TEST(EntityLayers, ZiplineCable) {
  LumpFolder f(lump_of({zipline_path("p1"), node("p1", "0", "0 0 0"), node("p1", "1", "100 0 0"),
                        node("p1", "2", "200 0 0")}));
  auto meshes = bake_ziplines("m1", f.dir.path(), std::nullopt, std::nullopt, f.atlas, std::nullopt);
  ASSERT_TRUE(meshes && meshes->size() == 1);
  const MapMesh& m = meshes->front();
  // Values above 1 must come through unclamped.
  EXPECT_EQ(m.base_color, (std::array{1.12f, 1.12f, 1.15f, 1.0f}));
  EXPECT_EQ(m.metallic, 0.35f);
  EXPECT_EQ(m.roughness, 0.32f);
  EXPECT_FALSE(m.texture);
  EXPECT_EQ((std::array{m.alpha_mode, m.surface_class}), (std::array<uint8_t, 2>{0, 0}));
  EXPECT_FALSE(m.double_sided);
  // The cable runs along the game's x axis, the bake's third; its rings have radius 0.16, the
  // arc length runs on across spans (v = 0.55 × s) and each span keeps its own ring at the join.
  EXPECT_TRUE(near(vertex(m, 98)[2], 2.54f) && near(vertex(m, 99)[2], 2.54f));
  // Vertex 98 is the last of the first span, 2.54 metres along, so v = 0.55 x 2.54 = 1.397. Vertex
  // 99 opens the second span with the same v, and the end of the cable reaches 2.794. Restarting
  // at 0 would make the texture jump at the node.
  EXPECT_TRUE(near(vertex(m, 98)[7], 0.55f * 2.54f, 1e-3f));
  EXPECT_TRUE(near(vertex(m, 99)[7], vertex(m, 98)[7]));
  EXPECT_TRUE(near(vertex(m, 197)[7], 0.55f * 5.08f, 1e-3f));
  for (size_t i = 0; i < 198; ++i) {
    const float* v = vertex(m, i);
    // The cable runs along the third axis, so the distance from it lies in the first two
    // coordinates alone.
    EXPECT_TRUE(near(std::hypot(v[0], v[1]), 0.16f)) << i;
    EXPECT_TRUE(near(std::hypot(v[3], v[4], v[5]), 1.0f)) << i;
  }
  // The two triangles of the first side. A ring has 9 vertices, so 9 and 10 are the places of 0
  // and 1 on the next ring.
  EXPECT_EQ((std::vector<uint32_t>(m.indices.begin(), m.indices.begin() + 6)),
            (std::vector<uint32_t>{0, 1, 10, 0, 10, 9}));
  // The first span uses indices 0 to 479, so entry 480 is the first of the second span.
  EXPECT_EQ(m.indices[480], 99u) << "the second span starts its own rings";

  // Two nodes at one point: eleven equal samples with the fallback tangent (0, 0, 1).
  LumpFolder same(lump_of({zipline_path("p1"), node("p1", "0", "10 10 10"), node("p1", "1", "10 10 10")}));
  auto flat = bake_ziplines("m1", same.dir.path(), std::nullopt, std::nullopt, same.atlas, 0);
  ASSERT_TRUE(flat && flat->size() == 1);
  // Without any length v cannot grow, and dividing by the zero distance would put NaN into the
  // normals. The third part of each normal is 0 when the ring lies across the fallback tangent.
  for (size_t i = 0; i < 99; ++i) {
    EXPECT_EQ(vertex(flat->front(), i)[7], 0.0f) << i;
    EXPECT_TRUE(near(vertex(flat->front(), i)[5], 0.0f)) << "rings lie across (0, 0, 1)";
  }
}

TEST(EntityLayers, NoLumpNoFile) {
  testkit::TempDir dir;
  // A missing lump gives no result and leaves no folder behind, which keeps it apart from a lump
  // without ziplines or props, where an empty file is written.
  EXPECT_FALSE(bake_ziplines("m1", dir.path(), std::nullopt, std::nullopt, dir / "atlas", 0));
  EXPECT_FALSE(bake_world_props("m1", dir.path(), std::nullopt, std::nullopt, dir / "atlas"));
  EXPECT_FALSE(fs::exists(dir / "atlas"));
  // A name outside the rule reads nothing, even when its lump is there.
  testkit::write_file(dir / "studio" / "maps" / "a b" / "vents" / "default_ents.vents.txt", "====\n");
  // The name contains a space. The lump written above makes sure that the refusal comes from the
  // name and not from an absent file.
  EXPECT_FALSE(bake_world_props("a b", dir.path(), std::nullopt, std::nullopt, dir / "atlas"));
  EXPECT_FALSE(fs::exists(dir / "atlas"));
}

TEST(EntityLayers, WorldProps) {
  // The shared part has no origin, so each case adds its own and one case can leave it out.
  const std::string crate = "classname citadel_breakable_prop\nsubclass_name citadel_breakable_prop_wooden_crate\n";
  const std::string pickup = "classname citadel_pickup_spawner\nsubclass_name citadel_pickup_floating_health\n";
  struct Case {
    const char* name;
    std::string block;
    // No value means that the entity must be left out of the list, while the bake itself still
    // succeeds.
    std::optional<WorldProp> prop;  // origin compared in metres
  };
  // The expected values stand in the order origin, yaw, scale, kind, initial spawn and respawn.
  // The first row shows the axis change: 100 200 300 becomes y, z, x in metres, which is 5.08,
  // 7.62, 2.54. Where a key is repeated, a bad scale leaves the earlier one in force, but a bad
  // origin wipes the earlier one and the prop is dropped.
  const Case cases[] = {
      {"wooden crate at 100 200 300, scales 2", crate + "origin 100 200 300\nscales 2 2 2\n",
       WorldProp{{5.08f, 7.62f, 2.54f}, 180.0f, 1.6f, 0, 180.0f, 180.0f}},
      {"scales 10", crate + "origin 0 0 0\nscales 10 10 10\n", WorldProp{{}, 180.0f, 4.8f, 0, 180.0f, 180.0f}},
      {"scales 0", crate + "origin 0 0 0\nscales 0 0 0\n", WorldProp{{}, 180.0f, 0.12f, 0, 180.0f, 180.0f}},
      {"scales that do not parse stay", crate + "origin 0 0 0\nscales 2 2 2\nscales 5 5\n",
       WorldProp{{}, 180.0f, 1.6f, 0, 180.0f, 180.0f}},
      {"pickup spawns after its delay",
       pickup + "origin 0 0 0\nspawn_delay_override 30\ninitial_spawn_time_override 90\n",
       WorldProp{{}, 180.0f, 1.0f, 3, 30.0f, 180.0f}},
      {"breakable spawns at its initial time",
       "classname citadel_breakable_prop\nsubclass_name citadel_breakable_item_container\norigin 0 0 0\n"
       "spawn_delay_override 30\ninitial_spawn_time_override 90\n",
       WorldProp{{}, 180.0f, 1.0f, 2, 90.0f, 180.0f}},
      {"respawn 0 is 180", "classname citadel_breakable_prop\nsubclass_name citadel_breakable_prop_tough_crate\n"
                           "origin 0 0 0\nrespawn_time_override 0\n",
       WorldProp{{}, 180.0f, 1.0f, 1, 180.0f, 180.0f}},
      {"respawn 45", pickup + "origin 0 0 0\nrespawn_time_override 45\n",
       WorldProp{{}, 180.0f, 1.0f, 3, 180.0f, 45.0f}},
      {"yaw -90", crate + "origin 0 0 0\nangles 0 -90 0\n", WorldProp{{}, -90.0f, 0.8f, 0, 180.0f, 180.0f}},
      {"yaw 450", crate + "origin 0 0 0\nangles 0 450 0\n", WorldProp{{}, 90.0f, 0.8f, 0, 180.0f, 180.0f}},
      {"yaw 180", crate + "origin 0 0 0\nangles 0 180 0\n", WorldProp{{}, 0.0f, 0.8f, 0, 180.0f, 180.0f}},
      {"two angles keep the default", crate + "origin 0 0 0\nangles 0 90\n",
       WorldProp{{}, 180.0f, 0.8f, 0, 180.0f, 180.0f}},
      {"four angles take three", crate + "origin 0 0 0\nangles 0 90 0 5\n",
       WorldProp{{}, 90.0f, 0.8f, 0, 180.0f, 180.0f}},
      {"infinite pitch gives yaw 0", crate + "origin 0 0 0\nangles inf 90 0\n",
       WorldProp{{}, 0.0f, 0.8f, 0, 180.0f, 180.0f}},
      {"startdisabled false is listed", crate + "origin 0 0 0\nstartdisabled false\n",
       WorldProp{{}, 180.0f, 0.8f, 0, 180.0f, 180.0f}},
      {"startdisabled 1", crate + "origin 0 0 0\nstartdisabled 1\n", std::nullopt},
      {"no origin", crate + "scales 1 1 1\n", std::nullopt},
      {"an origin that does not parse clears it", crate + "origin 1 2 3\norigin 10,20\n", std::nullopt},
      {"unknown subclass", "classname citadel_breakable_prop\nsubclass_name crate\norigin 0 0 0\n", std::nullopt},
      {"subclasses are case-sensitive",
       "classname citadel_pickup_spawner\nsubclass_name Citadel_pickup_floating_health\norigin 0 0 0\n",
       std::nullopt},
  };
  for (const Case& c : cases) {
    LumpFolder f(lump_of({c.block}));
    auto props = bake_world_props("m1", f.dir.path(), std::nullopt, std::nullopt, f.atlas);
    ASSERT_TRUE(props) << c.name;
    auto stored = read_world_props(f.atlas / "world_props.vtp");
    ASSERT_TRUE(stored) << c.name;
    EXPECT_EQ(*stored, *props) << c.name;
    // Stops here on a wrong count, because front() on an empty list is undefined.
    ASSERT_EQ(props->size(), c.prop ? 1u : 0u) << c.name;
    if (!c.prop) continue;
    const WorldProp& p = props->front();
    const WorldProp& e = *c.prop;
    EXPECT_EQ(p.kind, e.kind) << c.name;
    EXPECT_TRUE(near3(p.origin.data(), e.origin)) << c.name;
    // The expected yaws fit 180 minus the second angle, brought back into one turn: -90 gives 270
    // and so -90, 450 gives -270 and so 90, and 180 gives 0. Without usable angles the yaw is 180,
    // as for an angle of 0.
    EXPECT_TRUE(near(p.yaw_deg, e.yaw_deg)) << c.name << ": " << p.yaw_deg;
    // A crate has a base factor of 0.8, so scales of 2 give 1.6. The rows for 10 and 0 expect 4.8
    // and 0.12, which is 0.8 times 6 and 0.8 times 0.15, so extreme scales are held within limits.
    EXPECT_TRUE(near(p.scale, e.scale)) << c.name << ": " << p.scale;
    // Both override keys are set in two of the cases: the pickup takes the delay of 30, the
    // breakable the initial time of 90. With neither key the value is 180.
    EXPECT_EQ(p.initial_spawn_s, e.initial_spawn_s) << c.name;
    // A respawn of 0 is expected as 180, the same as having no key at all, while 45 is taken as it
    // is.
    EXPECT_EQ(p.respawn_s, e.respawn_s) << c.name;
  }
  // A lump without props still writes an empty file.
  LumpFolder empty(lump_of({"classname info_target\n"}));
  ASSERT_TRUE(bake_world_props("m1", empty.dir.path(), std::nullopt, std::nullopt, empty.atlas));
  // 12 bytes come before the records and 4 bytes of checksum after them, so 16 in all.
  EXPECT_EQ(fs::file_size(empty.atlas / "world_props.vtp"), 12u + 4) << "no record, and the checksum";
}

TEST(EntityLayers, Tubes) {
  const Rgba white{1, 1, 1, 1};
  // The buffers start filled because the builder appends: new indices have to count from the
  // vertices already present, and the old contents must stay.
  std::vector<float> v(5 * kMapVertexFloats, 0.0f);  // five vertices already there
  std::vector<uint32_t> idx = {0, 1, 2};
  const std::vector<Vec3f> one = {{1, 2, 3}};
  // One point has no direction and no segment, so nothing may be added, not even a single ring.
  build_tube_mesh(one, 0.5f, 1.0f, 8, white, v, idx);
  EXPECT_EQ(v.size(), 5 * kMapVertexFloats);
  EXPECT_EQ(idx.size(), 3u);

  const std::vector<Vec3f> four = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 1}};
  build_tube_mesh(four, 0.5f, 2.0f, 8, white, v, idx);
  // Four points give four rings of 8 + 1 vertices, so 36. The three gaps take 3 x 8 x 2 = 48
  // triangles.
  EXPECT_EQ(v.size(), (5 + 36) * kMapVertexFloats);
  EXPECT_EQ(idx.size(), 3 + 48 * 3u);
  // This is the triangle 0, 1, 10 moved up by the five vertices that were there before.
  EXPECT_EQ((std::vector<uint32_t>(idx.begin() + 3, idx.begin() + 6)), (std::vector<uint32_t>{5, 6, 15}));
  for (uint32_t i : idx) EXPECT_LT(i, v.size() / kMapVertexFloats);
  // Vertex 35 of the new ones closes the last ring, so u is 1. The segments are 1, √2 and √2 long,
  // and with a factor of 2 the v there is about 7.66.
  const float* last = v.data() + (5 + 35) * kMapVertexFloats;
  EXPECT_TRUE(near(last[6], 1.0f) && near(last[7], 2.0f * (1 + std::sqrt(2.0f) + std::sqrt(2.0f))));

  // Two equal points: tangent (0, 1, 0), the normal from the reference (1, 0, 0), v stays 0.
  std::vector<float> eq;
  std::vector<uint32_t> eq_idx;
  const std::vector<Vec3f> same = {{1, 1, 1}, {1, 1, 1}};
  build_tube_mesh(same, 1.0f, 1.0f, 4, white, eq, eq_idx);
  // Two rings of 4 + 1 vertices.
  ASSERT_EQ(eq.size(), 10 * kMapVertexFloats);
  // The cross product of the tangent (0, 1, 0) and the reference (1, 0, 0) is (0, 0, -1). The
  // first vertex lies one radius that way from (1, 1, 1), which is (1, 1, 0).
  EXPECT_TRUE(near3(eq.data() + 3, {0, 0, -1}));
  EXPECT_TRUE(near3(eq.data(), {1, 1, 0}));
  EXPECT_EQ(eq[5 * kMapVertexFloats + 7], 0.0f);

  // A vertical line keeps its first normal, from the reference (1, 0, 0).
  std::vector<float> up;
  std::vector<uint32_t> up_idx;
  const std::vector<Vec3f> vertical = {{0, 0, 0}, {0, 1, 0}, {0, 3, 0}};
  // Six sides give rings of 7 vertices, hence the step of 7 below. The segments are 1 and 2 long,
  // and the uneven spacing must not turn the normal.
  build_tube_mesh(vertical, 1.0f, 1.0f, 6, white, up, up_idx);
  for (int ring = 0; ring < 3; ++ring)
    EXPECT_TRUE(near3(up.data() + ring * 7 * kMapVertexFloats + 3, {0, 0, -1})) << ring;

  // Normals are unit or zero, also through points that are not numbers.
  std::vector<float> odd;
  std::vector<uint32_t> odd_idx;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // One point is NaN, and the next is so large that its squared length overflows a float to
  // infinity, so normalising has to cope with both.
  const std::vector<Vec3f> broken = {{0, 0, 0}, {nan, 0, 0}, {1e38f, -1e38f, 0}, {2, 0, 0}};
  build_tube_mesh(broken, 1.0f, 1.0f, 8, white, odd, odd_idx);
  for (size_t i = 0; i < odd.size() / kMapVertexFloats; ++i) {
    const float* n = odd.data() + i * kMapVertexFloats + 3;
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A NaN length fails both comparisons, so this also proves that no normal holds a NaN.
    EXPECT_TRUE(len == 0.0f || near(len, 1.0f)) << i << ": " << len;
  }

  // A collar around (0, 1, 0): 46 vertices, 40 triangles; its first cap 0.09 below, facing down.
  std::vector<float> c(kMapVertexFloats, 0.0f);
  std::vector<uint32_t> c_idx;
  build_rope_collar({0, 5, 0}, {0, 1, 0}, 0.2f, {0.2f, 0.3f, 0.4f, 1}, c, c_idx);
  // One vertex was there before, and 46 are added: two side rings of 11, then two caps of a centre
  // and 11 rim vertices each.
  EXPECT_EQ(c.size(), 47 * kMapVertexFloats);
  EXPECT_EQ(c_idx.size(), 120u);
  // Skips the vertex that was there before and the 22 of the sides, which lands on the centre of
  // the first cap. It lies 0.09 below the collar's centre: 5 - 0.09 = 4.91.
  const float* cap = c.data() + (1 + 22) * kMapVertexFloats;
  EXPECT_TRUE(near3(cap, {0, 4.91f, 0}));
  EXPECT_TRUE(near3(cap + 3, {0, -1, 0}));
  // The sides take the first 60 indices and each cap 30. The first cap fans out from vertex 23.
  EXPECT_EQ((std::vector<uint32_t>(c_idx.begin() + 60, c_idx.begin() + 63)), (std::vector<uint32_t>{23, 24, 25}));
  // The second cap's centre is 23 + 12 = 35. Its triangles run the other way round, because it
  // faces in the opposite direction.
  EXPECT_EQ((std::vector<uint32_t>(c_idx.begin() + 90, c_idx.begin() + 93)), (std::vector<uint32_t>{35, 37, 36}));
  // Vertices 24 to 34 are the rim of the first cap. All of them at the centre's height means that
  // the cap is flat and square to the axis.
  for (size_t i = 24; i < 35; ++i) EXPECT_TRUE(near(c[i * kMapVertexFloats + 1], 4.91f)) << "a horizontal cap";
}

}  // namespace entity_layers_test
}  // namespace vv
