// The map bake's material table: placeholders, replacement textures, tints and marks.
#include "src/replays/map_tiles/world_material.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/files.h"
#include "tests/support/gltf_builder/gltf_builder.h"

namespace world_material_test {

using nlohmann::ordered_json;
using vv::testkit::GltfBuilder;
using vv::testkit::png_bytes;
namespace gltf = vv::gltf;
using namespace vv::map_tiles;

// Checks how the materials of a glTF file, with the vmat data attached to them, become a table of
// texture paths, linear colours and vertex colour marks. Each Case row turns into one material of
// a single world.gltf, so a row's position is its material index and the results are compared
// index by index. Replacement textures are looked up on disk, so the image files that rows name
// are written before the table is built. The second test gives the same builder a binary .glb,
// where the vmat data and the image sizes must have no effect, and then checks the lookup by
// index.
struct Case {
  const char* name;
  std::optional<std::pair<uint32_t, uint32_t>> texture;  // the glTF's own base colour image (w, h)
  std::optional<std::array<double, 4>> factor;           // baseColorFactor in the JSON
  ordered_json vmat;                                      // null: none
  std::optional<std::string> want_texture;                // relative to the glTF's folder
  std::array<float, 3> want_rgb;
  bool want_ignore_vertex_colors = false;
};

// A plain power of 2.2 and not the piecewise sRGB curve: 0.5 gives about 0.2176, where sRGB would
// give 0.2140. The comparison below allows only 1e-5, so the two cannot be swapped.
float lin(float c) { return std::pow(c, 2.2f); }

TEST(WorldMaterialTable, PlaceholdersReplacementsTintsAndMarks) {
  // Tint keys are tried in a fixed order, not in JSON order: first_layer_tint_order lists
  // g_vColorTint2 first, yet g_vColorTint wins. When the texture came from g_tColor2, as in
  // second_layer_wins, g_vColorTint2 goes ahead of g_vColorTint1. Values in the byte range are
  // divided by 255 before they are made linear. In bad_values_passed_over the first three entries
  // do not parse as three numbers and are skipped, while TextureColor1 does parse in spite of its
  // no-break space and doubled comma.
  const Case cases[] = {
      {"placeholder_replaced", {{2, 2}}, std::nullopt,
       {{"TextureParams", {{"g_tColor", "materials\\brick\\brick_wall.vtex"}}}}, "brick_wall.png", {1, 1, 1}},
      {"tall_image_usable", {{1, 4}}, std::nullopt, nullptr, "tex/tall_image_usable.png", {1, 1, 1}},
      {"one_by_one_dropped", {{1, 1}}, std::nullopt, nullptr, std::nullopt, {1, 1, 1}},
      {"generic_stems_refused", {{2, 2}}, std::nullopt,
       {{"TextureParams",
         {{"g_tColor", "materials\\default\\default_normal.vtex"}, {"g_tColor1", "m/plain_white_color.vtex_c"}}}},
       std::nullopt, {1, 1, 1}},
      {"second_layer_wins", {{2, 2}}, std::nullopt,
       {{"TextureParams", {{"g_tColor", "materials/missing.vtex"}, {"g_tColor2", "layers/second.vtex"}}},
        {"VectorParams", {{"g_vColorTint1", "[0.5 0.5 0.5]"}, {"g_vColorTint2", "[0.2, 0.4, 0.6]"}}}},
       "layers/second.png", {lin(0.2f), lin(0.4f), lin(0.6f)}},
      {"first_layer_tint_order", {{2, 2}}, std::nullopt,
       {{"VectorParams", {{"g_vColorTint2", "[0.2 0.4 0.6]"}, {"g_vColorTint", "[0.5 0.5 0.5]"}}}}, std::nullopt,
       {lin(0.5f), lin(0.5f), lin(0.5f)}},
      {"bytes_tint", {{2, 2}}, std::nullopt, {{"VectorParams", {{"g_vColorTint1", "[255 128 0 0]"}}}}, std::nullopt,
       {1.0f, lin(128.0f / 255.0f), 0.0f}},
      {"dark_tint_rejected", {{2, 2}}, std::nullopt,
       {{"VectorParams", {{"g_vColorTint1", "0.01 0.01 0.01"}, {"g_vColorTint", {0.5, 0.25, 1.0}}}}}, std::nullopt,
       {lin(0.5f), lin(0.25f), 1.0f}},
      {"bad_values_passed_over", {{2, 2}}, std::nullopt,
       {{"VectorParams",
         {{"g_vColorTint1", "[0.5 x]"}, {"g_vColorTint", {0.5, "a", 1}}, {"g_vColorTintA", 7}, {"TextureColor1", " [ 0.5\u00a00.5 ,, 0.5 ] "}}}},
       std::nullopt, {lin(0.5f), lin(0.5f), lin(0.5f)}},
      {"white_tint_with_found_texture_rejected", {{2, 2}}, std::nullopt,
       {{"TextureParams", {{"g_tColor", "brick_wall.vtex_c"}}},
        {"VectorParams", {{"g_vColorTint1", "[1 1 1]"}, {"g_vColorTint", "[0.5 0.5 0.5]"}}}},
       "brick_wall.png", {lin(0.5f), lin(0.5f), lin(0.5f)}},
      {"factor_keeps_its_colour", {{2, 2}}, {{0.3, 0.2, 0.1, 0.5}},
       {{"VectorParams", {{"g_vColorTint1", "[0.9 0.9 0.9]"}}}}, std::nullopt, {0.3f, 0.2f, 0.1f}},
      {"untextured_never_tinted", std::nullopt, std::nullopt,
       {{"VectorParams", {{"g_vColorTint1", "[0.9 0.1 0.1]"}}}}, std::nullopt, {1, 1, 1}},
      {"escaping_candidate_skipped", {{2, 2}}, std::nullopt,
       {{"TextureParams", {{"g_tColor", "..\\..\\outside.vtex"}}}}, std::nullopt, {1, 1, 1}},
      {"Window_Glass_01", std::nullopt, std::nullopt, nullptr, std::nullopt, {1, 1, 1}, true},
      {"plain_glass", std::nullopt, std::nullopt, {{"ShaderName", "generic_parallax.vfx"}}, std::nullopt, {1, 1, 1}, true},
  };
  // The glTF lies three folders deep so that "..\..\outside" from its folder leads to
  // a/outside.png, still inside the temporary folder.
  vv::testkit::TempDir top;
  const auto dir = top / "a/b/world";
  GltfBuilder b;
  for (const auto& c : cases) {
    GltfBuilder::Material m{.name = c.name, .base_color_factor = c.factor};
    // The image is named after its row, which is why tall_image_usable expects
    // tex/tall_image_usable.png.
    if (c.texture)
      m.base_color_texture = b.add_texture(
          b.add_png_image(std::string("tex/") + c.name + ".png", c.texture->first, c.texture->second, {9, 9, 9, 255}));
    if (!c.vmat.is_null()) m.vmat = c.vmat;
    b.add_material(m);
  }
  b.write_gltf(dir / "world.gltf");
  // placeholder_replaced names materials\brick\brick_wall.vtex, but the file lies directly in the
  // glTF's folder, so it is found by its bare name, with the backslashes taken as separators.
  vv::testkit::write_file(dir / "brick_wall.png", png_bytes(8, 8, {1, 2, 3, 255}));
  // This file exists and is the first candidate of second_layer_wins. At 2 x 2 it is refused, and
  // the search has to go on to g_tColor2.
  vv::testkit::write_file(dir / "materials/missing.png", png_bytes(2, 2, {1, 2, 3, 255}));  // a placeholder too
  // At 3 x 1 this one is accepted, so a side of one pixel does not by itself make an image a
  // placeholder.
  vv::testkit::write_file(dir / "layers/second.png", png_bytes(3, 1, {1, 2, 3, 255}));
  // The file really exists and is large enough, so only the rule against leaving the glTF's folder
  // can keep it out.
  vv::testkit::write_file(top / "a/outside.png", png_bytes(8, 8, {1, 2, 3, 255}));
  // Both generic images are present, 8 x 8 and in a place where brick_wall.png is found, so their
  // names must be the reason they are refused.
  vv::testkit::write_file(dir / "default_normal.png", png_bytes(8, 8, {1, 2, 3, 255}));
  vv::testkit::write_file(dir / "plain_white_color.png", png_bytes(8, 8, {1, 2, 3, 255}));

  auto doc = gltf::load_gltf_document(dir / "world.gltf");
  ASSERT_TRUE(doc) << doc.error();
  const WorldMaterialTable t = build_world_material_table(*doc, dir / "world.gltf");
  // Stops the test on a wrong size, since the loop below indexes the table by row.
  ASSERT_EQ(t.materials.size(), std::size(cases));
  EXPECT_EQ(t.has_vertex_colors, std::vector<uint8_t>(std::size(cases), 0));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const WorldMaterial& m = t.materials[i];
    EXPECT_EQ(m.name, c.name);
    if (c.want_texture) {
      EXPECT_EQ(m.base_color_texture_path, dir / *c.want_texture) << c.name;
    } else {
      // The message reads the path only when the check fails, which is exactly when the optional
      // holds one.
      EXPECT_FALSE(m.base_color_texture_path) << c.name << ": " << m.base_color_texture_path->string();
    }
    // The URI survives only where the glTF's own image is kept. A dropped or replaced image must
    // not leave its URI behind.
    EXPECT_EQ(m.base_color_texture_uri.has_value(), c.name == std::string("tall_image_usable")) << c.name;
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(m.base_color[k], c.want_rgb[k], 1e-5) << c.name << " channel " << k;
    // The fourth value comes from the factor unchanged, 0.5 in factor_keeps_its_colour, and is 1
    // without a factor.
    EXPECT_EQ(m.base_color[3], c.factor ? static_cast<float>((*c.factor)[3]) : 1.0f) << c.name;
    EXPECT_EQ(t.ignore_vertex_colors[i], c.want_ignore_vertex_colors ? 1 : 0) << c.name;
  }
  // Index 6 is the bytes_tint row, so a row added above it moves this number. The literal checks
  // the result without going through lin.
  EXPECT_NEAR(t.materials[6].base_color[1], 0.2195f, 1e-4);  // 128/255 made linear
}

TEST(WorldMaterialTable, RawPassSkippedWhenTheFileIsNotJson) {
  vv::testkit::TempDir dir;
  GltfBuilder b;
  // At 2 x 2 this image would be dropped as a placeholder if its size were looked at.
  const int tex = b.add_texture(b.add_png_image("tiny.png", 2, 2, {1, 2, 3, 255}));
  // Both vmat entries would show if they were read: the shader in the vertex colour mark, the tint
  // in the base colour.
  b.add_material({.base_color_texture = tex,
                  .vmat = ordered_json{{"ShaderName", "parallax.vfx"},
                                       {"VectorParams", {{"g_vColorTint1", "[0.5 0.5 0.5]"}}}}});
  // A .glb starts with a binary header, so it does not parse as JSON text, although the document
  // loader reads it.
  b.write_glb(dir / "world.glb");
  auto doc = gltf::load_gltf_document(dir / "world.glb");
  ASSERT_TRUE(doc) << doc.error();
  const WorldMaterialTable t = build_world_material_table(*doc, dir / "world.glb");
  ASSERT_EQ(t.materials.size(), 1u);
  EXPECT_EQ(t.materials[0].name, "mat");
  EXPECT_EQ(t.materials[0].base_color_texture_path, dir / "tiny.png");  // not checked, not replaced
  EXPECT_EQ(t.materials[0].base_color, (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(t.ignore_vertex_colors[0], 0);

  // Tries both ends: -1, the index of a primitive without a material, and 1, one past the last
  // entry. Comparing addresses shows that the shared default itself is returned and not a copy.
  EXPECT_EQ(&t.material(-1), &DEFAULT_WORLD_MATERIAL);
  EXPECT_EQ(&t.material(1), &DEFAULT_WORLD_MATERIAL);
  EXPECT_EQ(&t.material(0), &t.materials[0]);
  EXPECT_EQ(DEFAULT_WORLD_MATERIAL.name, "default");
  EXPECT_EQ(DEFAULT_WORLD_MATERIAL.base_color, (std::array<float, 4>{0.68f, 0.68f, 0.70f, 1.0f}));
  EXPECT_EQ(DEFAULT_WORLD_MATERIAL.roughness, 0.78f);
}

}  // namespace world_material_test
