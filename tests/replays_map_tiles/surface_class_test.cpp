// Surface classes, size rules, triangle thresholds, overview scores and the dark-colour fix.
#include "src/replays/map_tiles/surface_class.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace surface_class_test {

using namespace vv::map_tiles;

TEST(SurfaceClass, ClassifyTakesTheFirstRuleThatHolds) {
  struct Case {
    const char* material;
    const char* mesh;
    const char* node;
    SurfaceClass want;
  };
  // The trailing numbers name the rule that decides, and many rows satisfy two rules so that
  // swapping them would show. asphalt_01 on the mesh city_bus_01 fits rule 6 (Ground) and rule 2
  // (Structure); 2 runs first and wins. Matching ignores case and looks inside longer names. Rule
  // 11 is the fallback, so three empty names give Prop.
  const Case cases[] = {
      {"simple_prop_barrel", "", "", SurfaceClass::Prop},                   // 4
      {"Props/Simple", "", "", SurfaceClass::Structure},                    // 7, after lower-casing
      {"simple", "", "", SurfaceClass::Structure},                          // 7
      {"metal_painted_door", "sidewalk_rail", "", SurfaceClass::Ground},    // 6 before 10
      {"metal_painted_door", "", "", SurfaceClass::MetalTrim},              // 10
      {"Metal_Painted_Trim_02", "", "", SurfaceClass::MetalTrim},           // 5
      {"barrel_wood", "", "spawn_room", SurfaceClass::Structure},           // 8
      {"barrel_wood", "", "barrel", SurfaceClass::Prop},                    // 11
      {"vechicle_door", "", "", SurfaceClass::Structure},                   // 1, misspelt as the export writes it
      {"curiosity_sign", "", "", SurfaceClass::Structure},                  // 1, all nine words
      {"x", "curiosity_box", "", SurfaceClass::Prop},                       // 2 leaves out "curiosity"
      {"asphalt_01", "city_bus_01", "", SurfaceClass::Structure},           // 2 before 6
      {"asphalt_01", "", "shop_01_front", SurfaceClass::Structure},         // 3 before 6
      {"trim_prop_asphalt", "", "", SurfaceClass::Prop},                    // 4 before 6
      {"ASPHALT_01", "", "", SurfaceClass::Ground},                         // 6
      {"x", "Cobble_Path", "", SurfaceClass::Ground},                       // 6 on the mesh name
      {"brick_wall", "", "", SurfaceClass::Structure},                      // 9
      {"rusty_pipe", "", "", SurfaceClass::MetalTrim},                      // 10
      {"", "", "", SurfaceClass::Prop},                                     // 11
  };
  for (const auto& c : cases)
    EXPECT_EQ(classify_surface(c.material, c.mesh, c.node), c.want) << c.material << " / " << c.mesh << " / " << c.node;
}

TEST(SurfaceClass, SizeRules) {
  struct Case {
    SurfaceClass in;
    size_t indices;
    float extent;
    // No value means the primitive is dropped altogether.
    std::optional<SurfaceClass> want;
  };
  // Promotion to Structure is decided before the drop: a Prop of 0.1 m with 36 indices goes, but
  // with 2000 indices it stays as Structure. Exactly 0.12 m is enough to be kept. For MetalTrim
  // 1800 indices (600 triangles) promote and 1797 do not, and a small one is never dropped. Ground
  // and Structure pass through unchanged.
  const Case cases[] = {
      {SurfaceClass::Prop, 36, 0.1f, std::nullopt},
      {SurfaceClass::Prop, 2000, 0.1f, SurfaceClass::Structure},
      {SurfaceClass::Prop, 36, 5.0f, SurfaceClass::Structure},
      {SurfaceClass::Prop, 36, 0.12f, SurfaceClass::Prop},
      {SurfaceClass::MetalTrim, 1800, 0.05f, SurfaceClass::Structure},
      {SurfaceClass::MetalTrim, 1797, 4.4f, SurfaceClass::MetalTrim},
      {SurfaceClass::MetalTrim, 36, 0.01f, SurfaceClass::MetalTrim},
      {SurfaceClass::Ground, 3, 0.01f, SurfaceClass::Ground},
      {SurfaceClass::Structure, 3, 0.01f, SurfaceClass::Structure},
  };
  for (const auto& c : cases)
    EXPECT_EQ(adjust_surface_class(c.in, c.indices, c.extent), c.want)
        << surface_class_name(c.in) << " " << c.indices << " " << c.extent;
}

TEST(SurfaceClass, TriangleAreasOverviewRulesAndBytes) {
  struct AreaCase {
    SurfaceClass c;
    const char* material;
    const char* mesh;
    float want;
  };
  // A vehicle word in the material or mesh name replaces the class value: Truck_Body lowers a Prop
  // from 0.001 to 0.0005, and bus_stop raises Ground from 0.0001 to 0.0005. The Structure row
  // tram_car keeps 0.0002.
  const AreaCase areas[] = {
      {SurfaceClass::Ground, "asphalt", "", 0.0001f},    {SurfaceClass::Structure, "wall", "", 0.0002f},
      {SurfaceClass::MetalTrim, "pipe", "", 0.0006f},    {SurfaceClass::Prop, "x", "", 0.001f},
      {SurfaceClass::Prop, "Truck_Body", "", 0.0005f},   {SurfaceClass::Ground, "road", "bus_stop", 0.0005f},
      {SurfaceClass::Structure, "tram_car", "", 0.0002f},
  };
  for (const auto& a : areas) EXPECT_EQ(min_triangle_area(a.c, a.material, a.mesh), a.want) << a.material << a.mesh;

  struct RuleCase {
    SurfaceClass c;
    float extent, diagonal;
    bool feeds;
    float cross;
  };
  // Ground feeds the overview at any size. Structure needs an extent of 1.8 or a diagonal of 2.5,
  // either one being enough, so 1.7 with 2.4 fails both. The last number is the square of twice
  // the triangle area: 0.04 stands for 0.1 m2.
  const RuleCase rules[] = {
      {SurfaceClass::Ground, 0.01f, 0.01f, true, 0.04f},  {SurfaceClass::Structure, 1.8f, 1.8f, true, 0.45f},
      {SurfaceClass::Structure, 1.0f, 2.5f, true, 0.45f}, {SurfaceClass::Structure, 1.7f, 2.4f, false, 0.45f},
      {SurfaceClass::MetalTrim, 9.0f, 9.0f, false, 0.0f}, {SurfaceClass::Prop, 9.0f, 9.0f, false, 0.0f},
  };
  for (const auto& r : rules) {
    const OverviewRule got = overview_rule(r.c, r.extent, r.diagonal);
    EXPECT_EQ(got.feeds, r.feeds) << surface_class_name(r.c) << " " << r.extent;
    // The threshold has no use when the primitive does not feed the overview, so those rows' last
    // number is not compared.
    if (r.feeds) {
      EXPECT_EQ(got.min_squared_cross, r.cross);
    }
  }
  // A 5 m prop becomes a structure and then feeds the overview.
  const auto grown = adjust_surface_class(SurfaceClass::Prop, 36, 5.0f);
  ASSERT_TRUE(grown);
  EXPECT_TRUE(overview_rule(*grown, 5.0f, 6.0f).feeds);

  // Ground and Structure share byte 0, so the byte alone cannot tell them apart.
  EXPECT_EQ(surface_class_byte(SurfaceClass::Ground), 0);
  EXPECT_EQ(surface_class_byte(SurfaceClass::Structure), 0);
  EXPECT_EQ(surface_class_byte(SurfaceClass::MetalTrim), 2);
  EXPECT_EQ(surface_class_byte(SurfaceClass::Prop), 3);
}

// Vertices in the 12-float layout: position, then nine floats the score ignores.
void vertex(std::vector<float>& v, float x, float y, float z) {
  // The normal stays (0, 1, 0) even for standing triangles, so a score that read it instead of the
  // positions would call them flat.
  v.insert(v.end(), {x, y, z, 0, 1, 0, 0, 0, 1, 1, 1, 1});
}

// n triangles of the given area each, flat (facing up) or standing (facing along z).
void triangles(std::vector<float>& v, std::vector<uint32_t>& idx, int n, float area, bool flat) {
  // Two equal legs of this length enclose the wanted area: for 2 m2 each leg is 2 m.
  const float side = std::sqrt(2 * area);
  for (int t = 0; t < n; ++t) {
    // Taken before the three vertices are added, so a second call on the same lists continues the
    // numbering.
    const auto base = static_cast<uint32_t>(v.size() / 12);
    const float x = 100.0f * t;
    vertex(v, x, 0, 0);
    if (flat) {
      vertex(v, x + side, 0, 0);
      vertex(v, x, 0, side);
    } else {
      vertex(v, x + side, 0, 0);
      vertex(v, x, side, 0);
    }
    idx.insert(idx.end(), {base, base + 1, base + 2});
  }
}

TEST(SurfaceClass, OverviewPriorityScore) {
  struct Case {
    const char* name;
    int flat, standing;
    float area;
    const char* material;
    float want;
  };
  // The wanted score is area times flatness times a name factor. The area is that of one triangle,
  // not the sum, held to 0.02..16. Flatness runs from 1 (all standing) to 1.5 (all flat), so half
  // flat gives 1.25. Four flat asphalt triangles of 2 m2 score 2 * 1.5 * 2.3 = 6.9, and standing
  // brick 2 * 1 * 2.2 = 4.4.
  const Case cases[] = {
      {"flat 2 m2 asphalt", 4, 0, 2.0f, "asphalt_01", 6.9f},
      {"flat 2 m2 barrel", 4, 0, 2.0f, "barrel", 3.0f},
      {"standing 2 m2 brick", 0, 4, 2.0f, "Brick_Wall", 4.4f},
      {"half flat", 2, 2, 2.0f, "x", 2.5f},
      {"tiny triangles", 3, 0, 0.001f, "simple_prop_can", 0.02f * 1.5f * 0.35f},
      {"huge triangles", 2, 0, 100.0f, "road", 16 * 1.5f * 2.3f},
  };
  for (const auto& c : cases) {
    std::vector<float> v;
    std::vector<uint32_t> idx;
    triangles(v, idx, c.flat, c.area, true);
    triangles(v, idx, c.standing, c.area, false);
    // The tolerance scales with the wanted score, which runs from about 0.01 to 55.
    EXPECT_NEAR(overview_priority_score(v, idx, c.material), c.want, 1e-4 * c.want) << c.name;
  }
  std::vector<float> v;
  vertex(v, 0, 0, 0);
  // Two indices make no triangle, and the score is then 0 rather than the 0.02 floor that the next
  // check reaches.
  EXPECT_EQ(overview_priority_score(v, std::vector<uint32_t>{0, 0}, "asphalt"), 0.0f);
  // A triangle that names a vertex past the list adds no area.
  EXPECT_NEAR(overview_priority_score(v, std::vector<uint32_t>{0, 5, 9}, "x"), 0.02f, 1e-7);
}

TEST(SurfaceClass, DarkMaterialColourCorrection) {
  struct Case {
    const char* name;
    const char* alpha_mode;
    float grey;
    bool texture, vertex_colours, used;
    std::array<float, 3> want;
  };
  // An opaque 0.05 grey is lifted to (0.24, 0.24, 0.26) when nothing else colours the surface.
  // With a texture or vertex colours it turns white, because the base colour multiplies them and
  // would darken them. Names with black or soot stay dark, as do unused materials and a grey of
  // 0.08. For BLEND only a texture brings the change, not vertex colours.
  const Case cases[] = {
      {"plain_paint", "OPAQUE", 0.05f, false, false, true, {0.24f, 0.24f, 0.26f}},
      {"black_paint", "OPAQUE", 0.05f, false, false, true, {0.05f, 0.05f, 0.05f}},
      {"plain_paint", "OPAQUE", 0.05f, true, false, true, {1, 1, 1}},
      {"plain_paint", "OPAQUE", 0.05f, false, true, true, {1, 1, 1}},
      {"plain_paint", "OPAQUE", 0.08f, false, false, true, {0.08f, 0.08f, 0.08f}},
      {"plain_paint", "OPAQUE", 0.05f, false, false, false, {0.05f, 0.05f, 0.05f}},
      {"decal", "BLEND", 0.01f, true, false, true, {1, 1, 1}},
      {"decal_soot", "BLEND", 0.01f, true, false, true, {0.01f, 0.01f, 0.01f}},
      {"decal", "BLEND", 0.01f, false, true, true, {0.01f, 0.01f, 0.01f}},
      {"decal", "MASK", 0.03f, true, false, true, {0.03f, 0.03f, 0.03f}},
  };
  std::vector<WorldMaterial> table;
  std::vector<uint8_t> vertex_colours;
  std::unordered_set<uint32_t> used{999};  // outside the table: skipped
  for (const auto& c : cases) {
    WorldMaterial m;
    m.name = c.name;
    m.alpha_mode = c.alpha_mode;
    m.base_color = {c.grey, c.grey, c.grey, 0.5f};
    if (c.texture) m.base_color_texture_path = "t.png";
    // The size before push_back is the index this material is about to get, so the insert has to
    // come first.
    if (c.used) used.insert(static_cast<uint32_t>(table.size()));
    table.push_back(m);
    // Runs parallel to the table, one entry per material, so it must grow in the same step.
    vertex_colours.push_back(c.vertex_colours);
  }
  correct_dark_material_colors(table, used, vertex_colours);
  for (size_t i = 0; i < table.size(); ++i) {
    for (size_t k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(table[i].base_color[k], cases[i].want[k]) << "case " << i;
    // Alpha starts at 0.5 in every row and must survive, even where the colour is replaced.
    EXPECT_EQ(table[i].base_color[3], 0.5f) << "case " << i;
  }
}

}  // namespace surface_class_test
