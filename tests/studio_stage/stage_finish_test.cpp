// Stage finishing on synthetic groups: the dark-material fix, thinning, texture slots and the two
// files.
#include "src/studio/stage/stage_finish.h"

#include <gtest/gtest.h>

#include "src/gltf/gltf_document.h"
#include "tests/support/files.h"
#include "tests/support/gltf_builder/gltf_builder.h"

namespace stage_finish_test {

using namespace vv::studio;
namespace gltf = vv::gltf;
using vv::testkit::TempDir;

// Writes a side by side PNG under the test folder and returns both names for it: the uri a
// material carries and the path on disk.
gltf::GltfImageFile png_file(const TempDir& dir, const std::string& uri, uint32_t side, std::array<uint8_t, 4> rgba) {
  vv::testkit::write_file(dir / uri, vv::testkit::png_bytes(side, side, rgba));
  return {uri, dir / uri};
}

// `count` triangles in a row; triangle i is large (area 0.5) when large(i), else tiny.
MaterialGroup strip(size_t count, bool (*large)(size_t)) {
  MaterialGroup g;
  for (size_t i = 0; i < count; ++i) {
    // Triangles start 2 apart and are at most 1 wide, so none overlap. A leg of 0.1 gives area
    // 0.005, against 0.5 for a leg of 1.
    const float x = static_cast<float>(i) * 2.0f, s = large(i) ? 1.0f : 0.1f;
    // No vertex is shared: triangle i owns vertices 3i to 3i + 2, and its first corner lies at x =
    // 2i. The thinning checks count on both.
    const uint32_t base = static_cast<uint32_t>(g.vertices.size());
    g.vertices.push_back({x, 0, 0, 0, 1, 0, 0, 0});
    g.vertices.push_back({x + s, 0, 0, 0, 1, 0, 1, 0});
    g.vertices.push_back({x, 0, s, 0, 1, 0, 0, 1});
    g.indices.insert(g.indices.end(), {base, base + 1, base + 2});
  }
  return g;
}

// The loaded document is kept beside the triangle total so that a test can follow texture indices
// and extras after loading.
struct Chunk {
  size_t triangles = 0;
  vv::gltf::GltfDocument doc;
};

// ASSERT_TRUE cannot be used in a function that returns a value, so a failed load is recorded with
// EXPECT_TRUE and an empty Chunk with 0 triangles goes back.
Chunk read_chunk(const std::filesystem::path& p) {
  auto doc = gltf::load_gltf_document(p);
  EXPECT_TRUE(doc.has_value()) << p << ": " << (doc ? "" : doc.error());
  Chunk c;
  if (!doc) return c;
  c.doc = std::move(*doc);
  // Sums over the primitives of all meshes, taking each as an indexed triangle list: an index
  // accessor of 12 entries adds 4 triangles.
  for (const auto& mesh : c.doc.model.meshes)
    for (const auto& prim : mesh.primitives) c.triangles += c.doc.model.accessors[prim.indices].count / 3;
  return c;
}

TEST(StageFinish, DarkMaterialFix) {
  TempDir dir;
  const auto tiny = png_file(dir, "tiny.png", 2, {5, 5, 5, 255});
  const auto small = png_file(dir, "small.png", 4, {5, 5, 5, 255});
  struct Case {
    const char* what;
    std::array<float, 3> rgb;
    std::optional<gltf::GltfImageFile> base;
    bool vertex_colors;
    std::array<float, 3> emissive;
    std::array<float, 3> want;
  };
  // Without a texture, 0.04 is lifted to 0.18 and the zero channels stay zero, while pure black
  // becomes an even grey; 0.05 is already bright enough and stays. Over a 2 x 2 texture 0.03 is
  // lifted in the same way. A larger or unreadable texture, vertex colours, some emission or a
  // factor of 0.01 make the expected factor white instead.
  const Case cases[] = {
      {"black, untextured", {0, 0, 0}, std::nullopt, false, {0, 0, 0}, {0.18f, 0.18f, 0.18f}},
      {"dark red", {0.04f, 0, 0}, std::nullopt, false, {0, 0, 0}, {0.18f, 0, 0}},
      {"not dark", {0.05f, 0, 0}, std::nullopt, false, {0, 0, 0}, {0.05f, 0, 0}},
      {"2 x 2 texture", {0.03f, 0.03f, 0.03f}, tiny, false, {0, 0, 0}, {0.18f, 0.18f, 0.18f}},
      {"4 x 4 texture", {0.03f, 0.03f, 0.03f}, small, false, {0, 0, 0}, {1, 1, 1}},
      {"below 0.02", {0.01f, 0.01f, 0.01f}, tiny, false, {0, 0, 0}, {1, 1, 1}},
      {"vertex colours", {0.03f, 0.03f, 0.03f}, tiny, true, {0, 0, 0}, {1, 1, 1}},
      {"emissive", {0.03f, 0.03f, 0.03f}, tiny, false, {0.02f, 0, 0}, {1, 1, 1}},
      {"unreadable texture is not tiny", {0.03f, 0.03f, 0.03f}, gltf::GltfImageFile{"x.png", dir / "x.png"}, false,
       {0, 0, 0}, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    gltf::WorldMaterial m;
    // The alpha of 0.3 is a marker: whichever branch a case takes, the fix may change only the
    // three colour channels.
    m.base_color_factor = {c.rgb[0], c.rgb[1], c.rgb[2], 0.3f};
    m.base_color_image = c.base;
    m.emissive = c.emissive;
    brighten_dark_material(m, c.vertex_colors);
    // The colour may come from a scaling, so it gets a rounding tolerance; alpha must pass through
    // untouched and is compared exactly.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(m.base_color_factor[i], c.want[i], 1e-6) << c.what << " " << i;
    EXPECT_EQ(m.base_color_factor[3], 0.3f) << c.what;
  }
}

TEST(StageFinish, ThinningKeepsLargeTrianglesAndEveryStepth) {
  // The bound is inclusive: 35999 triangles keep step 1, 36000 get step 2. With the whole-map flag
  // even a million stay at step 1, which means no thinning.
  EXPECT_EQ(thinning_step(35999, false), 1u);
  EXPECT_EQ(thinning_step(36000, false), 2u);
  EXPECT_EQ(thinning_step(1000000, true), 1u);

  // Only triangle 1 is large. Step 2 alone would keep 0, 2 and 4, so the fourth kept triangle
  // shows that size overrides the step.
  const MaterialGroup g = strip(6, [](size_t i) { return i == 1; });
  const MaterialGroup thin = thin_group(g, 2);  // keeps 0, 1 (large), 2, 4
  ASSERT_EQ(thin.indices.size(), 12u);
  EXPECT_EQ(thin.vertices.size(), 12u);
  // The kept triangles are packed in order, so source triangle 4 comes fourth and starts at vertex
  // 9; its x is 4 * 2 = 8.
  EXPECT_EQ(thin.vertices[9][0], 8.0f);  // triangle 4's first corner
  // The source indices of triangles 2 and 4 were 6 to 8 and 12 to 14. They must be renumbered,
  // since the vertices of dropped triangles are gone.
  EXPECT_EQ(thin.indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));

  MaterialGroup colored = strip(3, [](size_t) { return false; });
  colored.colors.assign(colored.vertices.size(), {0.5f, 0.5f, 0.5f, 1});
  // Vertex 6 is the first corner of triangle 2. Once triangle 1 is dropped it becomes vertex 3,
  // and its colour has to move with it.
  colored.colors[6] = {1, 0, 0, 1};
  const MaterialGroup thin_colored = thin_group(colored, 2);  // triangles 0 and 2
  ASSERT_EQ(thin_colored.colors.size(), 6u);
  EXPECT_EQ(thin_colored.colors[3], (std::array<float, 4>{1, 0, 0, 1}));
}

TEST(StageFinish, LowFileIsThinnedFromThirtySixThousandTriangles) {
  TempDir dir;
  auto every_third = [](size_t i) { return i % 3 == 0; };
  // The 24000 is made up of 12000 large triangles (i divisible by 3) plus the small ones with an
  // even i: 18000 even numbers less the 6000 also divisible by 3, so 12000 more.
  for (const auto& [count, whole_map, low_want] : {std::tuple{size_t{35999}, false, size_t{35999}},
                                                   std::tuple{size_t{36000}, false, size_t{24000}},
                                                   std::tuple{size_t{36000}, true, size_t{36000}}}) {
    std::vector<gltf::WorldMaterial> materials(1);
    materials[0].name = "ground";
    materials[0].alpha_mode = "OPAQUE";
    MaterialGroups groups;
    groups[0] = strip(count, every_third);
    // The folder does not exist in the first round, so finishing must create it; later rounds
    // write over the same two files.
    const auto out = dir / "stage";
    ASSERT_TRUE(finish_stage_chunk(materials, groups, {false}, whole_map, out / "chunk_high.glb", out / "chunk_low.glb"));
    const Chunk high = read_chunk(out / "chunk_high.glb");
    EXPECT_EQ(high.triangles, count);
    EXPECT_EQ(read_chunk(out / "chunk_low.glb").triangles, low_want) << count << " whole map " << whole_map;
    // The high file is never thinned, so its extras carry the full count and say it is not
    // decimated, even in the round where the low file drops to 24000.
    EXPECT_EQ(high.doc.model.scenes[0].extras.Get("triangle_count").GetNumberAsInt(), static_cast<int>(count));
    EXPECT_FALSE(high.doc.model.scenes[0].extras.Get("decimated").Get<bool>());
  }
}

// Four materials share one base image and differ in one property each, so every difference between
// their slots in the written files comes from that property.
TEST(StageFinish, TextureSlotsOfBothFiles) {
  TempDir dir;
  // The wall has alpha 128, yet opaque materials are expected to store it as JPEG, which has no
  // alpha channel; only the blend material needs the PNG.
  const auto wall = png_file(dir, "textures/wall.png", 600, {200, 100, 50, 128});
  const auto bumps = png_file(dir, "textures/bumps.png", 64, {128, 128, 255, 255});
  const auto glow = png_file(dir, "textures/glow.png", 8, {255, 200, 0, 255});
  std::vector<gltf::WorldMaterial> materials(4);
  for (size_t i = 0; i < materials.size(); ++i) {
    materials[i].name = "m" + std::to_string(i);
    materials[i].base_color_factor = {0.5f, 0.5f, 0.5f, 1};
    materials[i].base_color_image = wall;
    materials[i].alpha_mode = "OPAQUE";
  }
  materials[0].normal_image = bumps;
  materials[1].alpha_mode = "BLEND";  // the same file under another key
  materials[2].emissive_image = glow;
  // No file is written for this uri. The chunk must still succeed, with the base slot of m3 left
  // empty.
  materials[3].base_color_image = gltf::GltfImageFile{"textures/gone.png", dir / "textures/gone.png"};
  MaterialGroups groups;
  for (size_t i = 0; i < materials.size(); ++i) groups[i] = strip(1, [](size_t) { return true; });
  // Key 7 also lies past the end of the four materials, so the empty group has to be skipped
  // before its material is looked up.
  groups[7] = MaterialGroup{};  // no indices: takes no part
  ASSERT_TRUE(finish_stage_chunk(materials, groups, std::vector<bool>(4, false), false, dir / "out/chunk_high.glb",
                                 dir / "out/chunk_low.glb"));
  const Chunk high = read_chunk(dir / "out/chunk_high.glb");
  const Chunk low = read_chunk(dir / "out/chunk_low.glb");
  ASSERT_EQ(high.doc.model.materials.size(), 4u);
  ASSERT_EQ(low.doc.model.materials.size(), 4u);

  // High: wall as JPEG (opaque, shared by m0 and m2), wall as PNG (blend), bumps, glow; m3's file is gone.
  const auto& hm = high.doc.model.materials;
  EXPECT_EQ(high.doc.model.images.size(), 4u);
  EXPECT_EQ(hm[0].pbrMetallicRoughness.baseColorTexture.index, hm[2].pbrMetallicRoughness.baseColorTexture.index);
  EXPECT_NE(hm[0].pbrMetallicRoughness.baseColorTexture.index, hm[1].pbrMetallicRoughness.baseColorTexture.index);
  // An index of -1 is how tinygltf marks a slot without a texture.
  EXPECT_EQ(hm[3].pbrMetallicRoughness.baseColorTexture.index, -1);
  EXPECT_GE(hm[0].normalTexture.index, 0);
  // A material slot names a texture, and the texture names its image, so reaching the image takes
  // two steps. The slot must be filled, as -1 would index out of range.
  auto image_of = [](const vv::gltf::GltfDocument& d, int texture) -> const tinygltf::Image& {
    return d.model.images[d.model.textures[texture].source];
  };
  EXPECT_EQ(image_of(high.doc, hm[0].pbrMetallicRoughness.baseColorTexture.index).mimeType, "image/jpeg");
  EXPECT_EQ(image_of(high.doc, hm[1].pbrMetallicRoughness.baseColorTexture.index).mimeType, "image/png");

  // Low: no normal maps; the same emissive image; base maps reduced.
  const auto& lm = low.doc.model.materials;
  for (const auto& m : lm) EXPECT_EQ(m.normalTexture.index, -1);
  // The two encodings of the wall and the glow remain; the bumps image must not be stored when no
  // material refers to it.
  EXPECT_EQ(low.doc.model.images.size(), 3u);
  // Copies out the encoded image as stored in the GLB's binary chunk, so the checks below compare
  // compressed bytes and not pixels.
  auto view_bytes = [](const vv::gltf::GltfDocument& d, const tinygltf::Image& image) {
    const auto& v = d.model.bufferViews[image.bufferView];
    return std::vector<uint8_t>(d.glb_bin->begin() + v.byteOffset, d.glb_bin->begin() + v.byteOffset + v.byteLength);
  };
  EXPECT_EQ(view_bytes(high.doc, image_of(high.doc, hm[2].emissiveTexture.index)),
            view_bytes(low.doc, image_of(low.doc, lm[2].emissiveTexture.index)));
  EXPECT_LT(view_bytes(low.doc, image_of(low.doc, lm[0].pbrMetallicRoughness.baseColorTexture.index)).size(),
            view_bytes(high.doc, image_of(high.doc, hm[0].pbrMetallicRoughness.baseColorTexture.index)).size());

  // The flag is part of the key, so one file used in two ways gets two entries, while equal uses
  // share one.
  EXPECT_EQ(base_texture_key("textures/wall.png", true), "textures/wall.png_true");
  EXPECT_EQ(base_texture_key("textures/wall.png", false), "textures/wall.png_false");
  EXPECT_EQ(normal_texture_key("n.png"), "n.png_nm_jpg");
  EXPECT_EQ(emissive_texture_key("e.png"), "e.png_em_png");

  // Both files are written even with nothing kept; the chunk folder must be creatable.
  std::vector<gltf::WorldMaterial> none(1);
  // The single material has no group, so nothing is drawn, yet both files must be written and load
  // again.
  ASSERT_TRUE(finish_stage_chunk(none, {}, {}, false, dir / "empty/chunk_high.glb", dir / "empty/chunk_low.glb"));
  EXPECT_EQ(read_chunk(dir / "empty/chunk_low.glb").triangles, 0u);
  // A plain file stands where the chunk folder should go, so creating the folder fails.
  vv::testkit::write_file(dir / "file", "x");
  auto blocked = finish_stage_chunk(none, {}, {}, false, dir / "file/chunk_high.glb", dir / "file/chunk_low.glb");
  // This must stop the test on success, because error() may be read only when there is no value.
  ASSERT_FALSE(blocked.has_value());
  EXPECT_TRUE(blocked.error().starts_with("Failed creating chunk dir: ")) << blocked.error();
}

}  // namespace stage_finish_test
