// The rope layer: entity collection, model paths, path nodes, physics bounds through a fake
// Source2Viewer-CLI, placement and meshes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "src/replays/map_tiles/atlas_folder.h"
#include "src/replays/map_tiles/entity_lump.h"
#include "src/replays/map_tiles/rope_layer.h"
#include "src/replays/map_tiles/tile_layer.h"
#include "tests/support/fake_s2v.h"
#include "tests/support/files.h"

namespace vv {
namespace ropes_test {

namespace fs = std::filesystem;

// The tolerance is absolute and applies to each component on its own. A NaN on either side fails
// its comparison, so the result is then false rather than a match.
bool near3(const Vec3f& a, const Vec3f& b, float eps = 1e-4f) {
  return std::abs(a[0] - b[0]) <= eps && std::abs(a[1] - b[1]) <= eps && std::abs(a[2] - b[2]) <= eps;
}
// Takes a vertex number, not a float offset, and does no range check, so callers first assert that
// the mesh or ring they read exists.
Vec3f position(const MapMesh& m, size_t vertex) {
  const float* v = m.vertices.data() + vertex * kMapVertexFloats;
  return {v[0], v[1], v[2]};
}
size_t vertex_count(const MapMesh& m) { return m.vertices.size() / kMapVertexFloats; }

// Each block must end in a newline: the next separator is appended straight after it and would
// otherwise join the block's last line.
std::string lump_of(const std::vector<std::string>& blocks) {
  std::string out = "// entities\n";
  for (const std::string& b : blocks) out += "====\n" + b;
  return out;
}
// Nine numbers make one node: position, in tangent, out tangent. Two nodes are the fewest the
// collector turns into a rope, here 100 units apart along game x.
const std::string kTwoNodes = "pathnodes [[0 0 0 0 0 0 0 0 0],[100 0 0 0 0 0 0 0 0]]\n";
// The extra lines come last, so a test can repeat a key such as origin and have the later value
// count.
std::string particle(const std::string& extra, const std::string& nodes = kTwoNodes) {
  return "classname path_particle_rope\norigin 0 0 0\n" + nodes + extra;
}
// The model line stands before the extra lines, which lets a test add a second model line and see
// which one is kept.
std::string climb(const std::string& model, const std::string& extra = "", const std::string& origin = "0 0 0") {
  return "classname citadel_trigger_climb_rope\norigin " + origin + "\nmodel " + model + "\n" + extra;
}

TEST(Ropes, ModelPaths) {
  struct Case {
    const char* raw;
    std::optional<std::string> model;
  };
  // Quotes, a resource_name: prefix, outer spaces and backslashes are cleaned away, and only .vmdl
  // gains the _c ending. The .mdl row passes through unchanged, and a value with nothing left
  // gives no model.
  const Case cases[] = {
      {"\"models/a/rope.vmdl\"", "models/a/rope.vmdl_c"},
      {"resource_name:\"models\\a\\b.vmdl\"", "models/a/b.vmdl_c"},
      {"  models/c.vmdl_c ", "models/c.vmdl_c"},
      {"models/d.mdl", "models/d.mdl"},
      {"\"\"", std::nullopt},
      {"resource_name:", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(normalise_rope_model(c.raw), c.model) << c.raw;

  struct Allowed {
    const char* model;
    bool allowed;
  };
  // An accepted model name becomes the -f argument of the tool, so a leading dash, a leading
  // slash, a parent step and a space are each refused, as is any ending but .vmdl_c.
  const Allowed allowed[] = {{"models/a/rope.vmdl_c", true}, {"models/a/rope.vmdl", false},
                             {"-rf.vmdl_c", false},          {"/abs/x.vmdl_c", false},
                             {"models/../x.vmdl_c", false},  {"models/a b.vmdl_c", false}};
  for (const Allowed& a : allowed) EXPECT_EQ(rope_model_allowed(a.model), a.allowed) << a.model;
}

TEST(Ropes, PathNodes) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::array<float, 3>> positions;
  };
  // A group counts only inside an outer bracket and needs nine numbers. In the deeper row 1 2 3 4
  // 5 6 7 8 9 are gathered across the inner bracket and the x is skipped. In the last row three
  // closers come first: a depth that sank to -3 would only climb back to -1 and the group would be
  // missed. The unicode row puts U+00A0 between 7 and 8, and U+2003 between 8 and 9.
  const Case cases[] = {
      {"two groups in an outer bracket", "[[0 0 0 0 0 0 0 0 0],[100 0 0, 0 0 0, 0 0 0]]", {{0, 0, 0}, {100, 0, 0}}},
      {"a group without outer bracket", "[0 0 0 0 0 0 0 0 0]", {}},
      {"eight numbers", "[[1 2 3 4 5 6 7 8]]", {}},
      {"deeper numbers join the group", "[[1 2 [3 4] 5 6 7 x 8 9]]", {{1, 2, 3}}},
      {"unicode white space splits", "[[7\u00A08\u20039 1 2 3 4 5 6 10]]", {{7, 8, 9}}},
      {"stray closers never go below zero", "]]][[4 5 6 1 2 3 7 8 9]]", {{4, 5, 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto nodes = parse_rope_pathnodes(c.text);
    ASSERT_EQ(nodes.size(), c.positions.size());
    for (size_t i = 0; i < nodes.size(); ++i) EXPECT_TRUE(near3(nodes[i].position, c.positions[i]));
  }
  // Nine different numbers show the order within a node; zeros or repeated values would hide
  // swapped tangents.
  const auto tangents = parse_rope_pathnodes("[[1 2 3 4 5 6 7 8 9]]");
  ASSERT_EQ(tangents.size(), 1u);
  EXPECT_TRUE(near3(tangents[0].in_tangent, {4, 5, 6}));
  EXPECT_TRUE(near3(tangents[0].out_tangent, {7, 8, 9}));
}

TEST(Ropes, Collector) {
  const Vec3f dark{0.42f, 0.40f, 0.37f};
  // The initialisers hold the values expected of a rope with no radius, slack or tint lines, so a
  // row names only what it changes.
  struct Case {
    const char* name;
    std::string block;
    size_t climb = 0;
    size_t particle = 0;
    float radius = 4.0f;
    float slack = 0.25f;
    Vec3f colour{0.42f, 0.40f, 0.37f};
  };
  // Radius is held to 1.5..10 and slack to 0..3, so 0.5 becomes 1.5 and slack 5 becomes 3. A tint
  // of 128 is divided by 255 while 0.5 is taken as it is, and an all-zero tint falls back to the
  // default colour. Particle ropes are switched off by start_active 0, climb ropes by
  // startdisabled, whose value is matched without regard to case.
  const Case cases[] = {
      {"defaults", particle(""), 0, 1},
      {"one node", particle("", "pathnodes [[0 0 0 0 0 0 0 0 0]]\n"), 0, 0},
      {"empty nodes", particle("", "pathnodes \"\"\n"), 0, 0},
      {"inactive", particle("start_active 0\n"), 0, 0},
      {"active", particle("start_active 1\n"), 0, 1},
      {"no origin", "classname path_particle_rope\n" + kTwoNodes, 0, 0},
      {"thin", particle("radius 0.5\nslack -1\n"), 0, 1, 1.5f, 0.0f},
      {"thick", particle("radius 20\nslack 5\n"), 0, 1, 10.0f, 3.0f},
      {"tint in 0..255", particle("color_tint 255 128 0\n"), 0, 1, 4.0f, 0.25f, {1.0f, 128.0f / 255, 0.0f}},
      {"tint in 0..1", particle("color_tint 0.5 0.25 0\n"), 0, 1, 4.0f, 0.25f, {0.5f, 0.25f, 0.0f}},
      {"black tint", particle("color_tint 0 0 0\n"), 0, 1, 4.0f, 0.25f, dark},
      {"triple-quoted nodes", particle("", "pathnodes \"\"\"[\n[0 0 0 0 0 0 0 0 0]\n[0 100 0 0 0 0 0 0 0]]\"\"\"\n"), 0, 1},
      {"climb rope", climb("models/r.vmdl"), 1, 0},
      {"disabled climb rope", climb("models/r.vmdl", "startdisabled TRUE\n"), 0, 0},
      {"enabled climb rope", climb("models/r.vmdl", "startdisabled 0\n"), 1, 0},
      {"climb rope without model", "classname citadel_trigger_climb_rope\norigin 0 0 0\n", 0, 0},
      {"another class", "classname info_target\norigin 0 0 0\nmodel models/r.vmdl\n", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RopeEntities got = parse_rope_entities(lump_of({c.block}));
    EXPECT_EQ(got.climb.size(), c.climb);
    // Stops the test on a wrong count, because element 0 is read below; rows that expect no
    // particle rope leave the loop before that.
    ASSERT_EQ(got.particle.size(), c.particle);
    if (c.particle == 0) continue;
    const ParticleRope& r = got.particle[0];
    EXPECT_EQ(r.nodes.size(), 2u);
    EXPECT_FLOAT_EQ(r.radius, c.radius);
    EXPECT_FLOAT_EQ(r.slack, c.slack);
    EXPECT_TRUE(near3(r.colour, c.colour));
  }

  // Zero scales count as (1, 1, 1); an empty model line keeps the earlier one; nodes are placed.
  const RopeEntities placed = parse_rope_entities(lump_of(
      {particle("scales 0 0 0\nangles 0 90 0\norigin 10 0 0\n"),
       climb("models/first.vmdl", "model \"\"\nscales 0 0 0\n")}));
  ASSERT_EQ(placed.particle.size(), 1u);
  // The yaw of 90 degrees turns the second node (100, 0, 0) into (0, 100, 0), and the origin then
  // adds 10 to x. The result is still in game units and game axes.
  EXPECT_TRUE(near3(placed.particle[0].nodes[1].position, {10, 100, 0}));
  ASSERT_EQ(placed.climb.size(), 1u);
  EXPECT_EQ(placed.climb[0].model, "models/first.vmdl_c");
  EXPECT_TRUE(near3(placed.climb[0].scales, {1, 1, 1}));
}

TEST(Ropes, PhysBounds) {
  struct Case {
    const char* name;
    std::string output;
    std::optional<PhysBounds> bounds;
  };
  // Repeated lines are merged per component: minima (0, 5, 1) and (2, -5, 0) give (0, -5, 0). A
  // NaN is passed over, so in the third row x takes -1 from the second line, while the maximum's y
  // saw nothing but a NaN and keeps its starting value of minus infinity. Bounds without height,
  // here z from 2 to 2, give no result.
  const Case cases[] = {
      {"the canned block", testkit::fake_bounds_text({-1, -2, -3}, {1, 2, 3}), PhysBounds{{-1, -2, -3}, {1, 2, 3}}},
      {"several lines, CRLF", "m_vMinBounds = [0, 5, 1]\r\n  m_vMinBounds = 2 -5 0\r\nm_vMaxBounds=[1 1 1]\r\n",
       PhysBounds{{0, -5, 0}, {1, 1, 1}}},
      {"a NaN never wins", "m_vMinBounds = [nan, -5, 0]\nm_vMinBounds = [-1, -1, -1]\nm_vMaxBounds = [1, nan, 4]\n",
       PhysBounds{{-1, -5, -1}, {1, -std::numeric_limits<float>::infinity(), 4}}},
      {"no maximum", "m_vMinBounds = [0, 0, 0]\n", std::nullopt},
      {"flat", testkit::fake_bounds_text({0, 0, 2}, {1, 1, 2}), std::nullopt},
      {"no equals sign", "m_vMinBounds [0, 0, 0]\nm_vMaxBounds = [1, 1, 1]\n", std::nullopt},
      {"other lines only", "m_vMin = [0, 0, 0]\nPHYS\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_phys_bounds(c.output), c.bounds) << c.name;
}

TEST(Ropes, PlacementAndMeshes) {
  struct Case {
    const char* name;
    ClimbRope rope;
    PhysBounds bounds;
    Vec3f bottom, top;
  };
  const float m = kMetresPerGameUnit;
  // Game (x, y, z) lands at (z, x, y) in metres, that is game y, z, x in the output order. In the
  // last row the box centre (1, 3) is scaled to (2, 3) and moved to (12, 23); z runs from 30 to 30
  // + 100 * 0.5 = 80. Hence the bottom is (23, 30, 12) and the top (23, 80, 12) times m. Pitch 90
  // tips the rope's top towards game x, which is output z.
  const Case cases[] = {
      {"upright at the origin", {"m", {0, 0, 0}, {0, 0, 0}, {1, 1, 1}}, {{-8, -8, 0}, {8, 8, 393.7008f}}, {0, 0, 0},
       {0, 10.0f, 0}},
      {"pitched 90 degrees", {"m", {0, 0, 0}, {90, 0, 0}, {1, 1, 1}}, {{0, 0, 0}, {0, 0, 100}}, {0, 0, 0},
       {0, 0, 100 * m}},
      {"scaled and moved", {"m", {10, 20, 30}, {0, 0, 0}, {2, 1, 0.5f}}, {{-1, 2, 0}, {3, 4, 100}},
       {23 * m, 30 * m, 12 * m}, {23 * m, 80 * m, 12 * m}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ClimbSegment s = place_climb_rope(c.rope, c.bounds);
    EXPECT_TRUE(near3(s.bottom, c.bottom));
    EXPECT_TRUE(near3(s.top, c.top));
    // The radius is the same for all three boxes, so it does not follow from the width of the
    // bounds.
    EXPECT_FLOAT_EQ(s.radius, 0.085f);
  }

  // A 10 m rope: 5 rings of 11, two collars of 46 vertices; a rope under 0.2 m gives nothing.
  const auto meshes = build_rope_meshes({{{0, 0, 0}, {0, 10, 0}, 0.085f}}, {});
  ASSERT_EQ(meshes.size(), 2u);
  EXPECT_EQ(vertex_count(meshes[0]), 55u);
  // Five rings leave 4 gaps, each closed by 10 quads of two triangles: 240 indices.
  EXPECT_EQ(meshes[0].indices.size(), 2u * 10 * 4 * 3);
  EXPECT_EQ(vertex_count(meshes[1]), 92u);
  EXPECT_EQ(meshes[1].indices.size(), 80u * 3);
  // Index 0 is a real texture, unlike the empty optional expected of the collars below.
  EXPECT_EQ(meshes[0].texture, 0u);
  EXPECT_FLOAT_EQ(meshes[0].metallic, 0.08f);
  EXPECT_FLOAT_EQ(meshes[0].roughness, 0.78f);
  EXPECT_FALSE(meshes[1].texture);
  EXPECT_FLOAT_EQ(meshes[1].metallic, 0.72f);
  EXPECT_FLOAT_EQ(meshes[1].roughness, 0.44f);
  // The top collar comes first: its tube starts 0.08 + 0.09 m below the top.
  EXPECT_TRUE(near3(position(meshes[1], 0), {0, 10 - 0.08f - 0.09f, -0.085f * 1.48f}));
  EXPECT_TRUE(build_rope_meshes({{{0, 0, 0}, {0, 0.19f, 0}, 0.085f}}, {}).empty());

  // Two nodes 100 units apart, no tangents, slack 0.25: the middle ring hangs 0.275 m low.
  ParticleRope hanging{{{{0, 0, 0}, {}, {}}, {{100, 0, 0}, {}, {}}}, 1.5f, 0.25f, {1, 0, 0}};
  // A particle rope yields a single mesh without collars: 13 rings of 9 vertices, which makes ring
  // 6 the middle one.
  const auto spans = build_rope_meshes({}, {hanging});
  ASSERT_EQ(spans.size(), 1u);
  ASSERT_EQ(vertex_count(spans[0]), 13u * 9);
  // Averaging the first eight of the ring's nine vertices cancels the radius and leaves the centre
  // line. Halfway along 100 units of game x is 50 * m on output z.
  Vec3f centre{};
  for (size_t k = 0; k < 8; ++k)
    for (int a = 0; a < 3; ++a) centre[a] += position(spans[0], 6 * 9 + k)[a] / 8;
  EXPECT_TRUE(near3(centre, {0, -0.275f, 50 * m}));
  // Radius 1.5 units (0.0381 m) is raised to 0.04 m, 10 units (0.254 m) lowered to 0.14 m.
  const auto ring_radius = [](const ParticleRope& r) {
    const auto mesh = build_rope_meshes({}, {r});
    // The first node lies at the origin, so the distance of a first-ring vertex from the origin is
    // the radius itself.
    const Vec3f p = position(mesh[0], 0);
    return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  };
  EXPECT_NEAR(ring_radius(hanging), 0.04f, 1e-5f);
  hanging.radius = 10.0f;
  EXPECT_NEAR(ring_radius(hanging), 0.14f, 1e-5f);
}

// A data folder with the lump of map "m1", a game folder with its archive and a fake tool that
// extracts that lump.
struct RopeBake {
  // Members are initialised in declaration order and the paths below are built from this one, so
  // it has to stay first; archive likewise needs game before it.
  testkit::TempDir tmp;
  fs::path data = tmp / "data";
  fs::path game = tmp / "game";
  fs::path atlas = tmp / "atlas";
  fs::path log = tmp / "s2v.log";
  fs::path tool = tmp / "s2v";
  fs::path archive = game / "game/citadel/maps/m1.vpk";
  std::string lump;
  explicit RopeBake(std::string text) : lump(std::move(text)) {
    testkit::write_file(map_entity_lump_path(data, "m1"), lump);
    testkit::write_file(archive, "vpk");
  }
  // Call this before a bake that uses the tool; the constructor writes only the lump and the
  // archive. The lump rule goes in front of the test's own rules.
  void write_tool(testkit::FakeToolScript script) {
    script.log = log;
    script.rules.insert(script.rules.begin(),
                        {.f_pattern = "*/default_ents.vents_c", .listing = false, .output_text = lump});
    testkit::write_fake_tool(tool, script);
  }
  // The bounds runs the tool was asked for.
  std::multiset<std::string> bounds_runs() const {
    // A multiset ignores the order of the runs but still shows a model that was asked about twice.
    std::multiset<std::string> runs;
    for (std::string& line : testkit::fake_log_lines(log))
      if (line.ends_with(" --block PHYS")) runs.insert(std::move(line));
    return runs;
  }
  // With false the bake gets no tool path at all, even if write_tool has put a script on disk.
  std::optional<std::vector<MapMesh>> bake(bool with_tool = true) {
    return bake_ropes("m1", data, game, with_tool ? std::optional(tool) : std::nullopt, atlas);
  }
};

TEST(Ropes, BoundsThroughTheTool) {
  std::vector<std::string> blocks;
  for (int i = 0; i < 8; ++i)
    blocks.push_back(climb(i == 5 ? "-rf.vmdl" : "models/rope_" + std::to_string(i) + ".vmdl", "",
                           std::to_string(i * 100) + " 0 0"));
  RopeBake b(lump_of(blocks));
  // The default answer is a box 393.7008 units high, about 10 m. The run for rope_3 prints usable
  // bounds but exits with 1, so they must be discarded; using them would add a seventh rope to the
  // counts below.
  b.write_tool({.stdout_text = testkit::fake_bounds_text({-8, -8, 0}, {8, 8, 393.7008f}),
                .rules = {{.f_pattern = "models/rope_3.vmdl_c", .exit_code = 1,
                           .stdout_text = testkit::fake_bounds_text({0, 0, 0}, {1, 1, 100})}}});
  auto meshes = b.bake();
  ASSERT_TRUE(meshes);
  // Of eight ropes, index 5 has a refused model and index 3 a failed run. The other six share one
  // rope mesh and one collar mesh, with two collars each.
  ASSERT_EQ(meshes->size(), 2u);
  EXPECT_EQ(vertex_count((*meshes)[0]), 6u * 55);
  EXPECT_EQ(vertex_count((*meshes)[1]), 12u * 46);
  // The last placed rope (index 7) stands at game x = 700.
  EXPECT_NEAR(position((*meshes)[0], 5 * 55)[2], 700 * kMetresPerGameUnit, 0.1f);

  std::multiset<std::string> expected;
  // Index 3 is listed because its run was made and then failed; index 5 is missing because its
  // model never reaches the tool.
  for (int i : {0, 1, 2, 3, 4, 6, 7})
    expected.insert("-i " + b.archive.string() + " -f models/rope_" + std::to_string(i) + ".vmdl_c --block PHYS");
  EXPECT_EQ(b.bounds_runs(), expected);

  auto written = read_tile_layer(b.atlas / kRopesFile);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, *meshes);
}

// Without a tool a climb rope is left out of the answer, and the layer is not written short of
// it (a later bake would keep it): the bake with the tool writes it whole.
TEST(Ropes, ALayerShortOfItsClimbRopesIsNeverWritten) {
  struct Case {
    const char* name;
    std::string climb_model;
    bool tool;
    size_t meshes;
    bool written;
  };
  // A climb rope alone makes two meshes and the particle rope alone one, yet together they expect
  // two, so they share one. In the last row the model is refused with or without a tool, so
  // nothing is still to come and the layer may be written.
  const Case cases[] = {
      {"no tool", "models/r.vmdl", false, 1, false},
      {"the tool", "models/r.vmdl", true, 2, true},
      {"no tool, a model never asked about", "-rf.vmdl", false, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RopeBake b(lump_of({climb(c.climb_model), particle("")}));
    b.write_tool({.stdout_text = testkit::fake_bounds_text({-8, -8, 0}, {8, 8, 393.7008f})});
    auto meshes = b.bake(c.tool);
    ASSERT_TRUE(meshes);
    ASSERT_EQ(meshes->size(), c.meshes);
    if (c.meshes == 1) {
      EXPECT_EQ(vertex_count((*meshes)[0]), 13u * 9) << "the decorative rope alone";
    }
    auto written = read_tile_layer(b.atlas / kRopesFile);
    EXPECT_EQ(written.has_value(), c.written);
    if (written) {
      EXPECT_EQ(*written, *meshes);
    }
  }
}

TEST(Ropes, BakeWithoutRopesOrLump) {
  // No rope entities: an empty list, and an older file stays as it was.
  RopeBake none(lump_of({"classname info_target\norigin 0 0 0\n"}));
  // The text need not be a valid layer, since the test only checks that its bytes stay the same.
  testkit::write_file(none.atlas / kRopesFile, "older");
  auto empty = none.bake(false);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(testkit::read_file(none.atlas / kRopesFile), "older");

  // No lump: nothing, and no file.
  testkit::TempDir tmp;
  // A missing lump gives an empty optional, which callers can tell from the empty list of a map
  // without ropes.
  EXPECT_FALSE(bake_ropes("m1", tmp / "data", std::nullopt, std::nullopt, tmp / "atlas"));
  EXPECT_FALSE(fs::exists(tmp / "atlas"));
}

}  // namespace ropes_test
}  // namespace vv
