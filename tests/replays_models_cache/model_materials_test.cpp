/*
 * Follows model materials from decoded pixels to the fields stored with a mesh, and checks the
 * name filters that drop parts or force a material opaque. gltf_image_to_rgba turns one image into
 * 8-bit RGBA and reports its highest alpha; prepare_textures does this for the marked images and
 * keeps one slot per image; map_model_material then looks its texture up in those slots by image
 * index. Several tests are tables whose rows carry the input beside the expected result, and
 * failures print the row's name.
 */
#include "src/replays/models_cache/model_materials.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/replays/models_cache/model_filters.h"

namespace vv::model_materials_test {

std::vector<uint8_t> filled(size_t bytes, uint8_t v) { return std::vector<uint8_t>(bytes, v); }

TEST(GltfImageToRgba, SizesFormatsAndBlankPlaceholders) {
  struct Case {
    const char* name;
    GltfPixelFormat format;
    uint32_t w, h;
    std::vector<uint8_t> pixels;
    // When false, the row expects no texture at all and its output size is not compared.
    bool texture;
    uint32_t out_w, out_h;
    // Compared in every row, also where no texture results: the short RGBA image still reports its
    // 30, while the 16-bit one reports 255.
    uint8_t max_alpha;
  };
  // Two bytes for each of 3 x 2 pixels. A single alpha differs from the rest, so an expected 77
  // shows that the highest value is taken and not the first.
  std::vector<uint8_t> grey_alpha = filled(2 * 3 * 2, 40);
  grey_alpha[5] = 77;  // the third pixel's alpha
  // Being blank takes both the tiny size and the white: 3x2 white stays, and so does 2x2 with one
  // channel at 249. The large images end with a longer side of 256: 1024x512 is divided by 4 to
  // 256x128, while 300x1 would round below one row and is held at 1. A 4x4 RGBA image needs 64
  // bytes, so 60 give no texture.
  const Case cases[] = {
      {"2x2 white is a blank placeholder", GltfPixelFormat::R8G8B8A8, 2, 2, filled(16, 255), false, 0, 0, 255},
      {"3x2 white is kept", GltfPixelFormat::R8G8B8A8, 3, 2, filled(24, 255), true, 3, 2, 255},
      {"2x2 with a dark pixel is kept", GltfPixelFormat::R8G8B8, 2, 2, {255, 255, 255, 249, 255, 255, 255, 255, 255, 255, 255, 255}, true, 2, 2, 255},
      {"1024x512 shrinks", GltfPixelFormat::R8G8B8A8, 1024, 512, filled(1024 * 512 * 4, 9), true, 256, 128, 9},
      {"300x1 shrinks to 256x1", GltfPixelFormat::R8, 300, 1, filled(300, 9), true, 256, 1, 255},
      {"grey with alpha", GltfPixelFormat::R8G8, 3, 2, grey_alpha, true, 3, 2, 77},
      {"16-bit channels", GltfPixelFormat::Other, 4, 4, filled(128, 9), false, 0, 0, 255},
      {"short pixel data", GltfPixelFormat::R8G8B8A8, 4, 4, filled(60, 30), false, 0, 0, 30},
  };
  for (const Case& c : cases) {
    const PreparedImage p = gltf_image_to_rgba({c.pixels, c.format, c.w, c.h});
    EXPECT_EQ(p.max_alpha, c.max_alpha) << c.name;
    // Ends the whole table on a mismatch, since the checks below read through the texture pointer.
    ASSERT_EQ(p.texture != nullptr, c.texture) << c.name;
    if (!p.texture) continue;
    EXPECT_EQ(p.texture->width, c.out_w) << c.name;
    EXPECT_EQ(p.texture->height, c.out_h) << c.name;
    EXPECT_EQ(p.texture->rgba.size(), size_t{c.out_w} * c.out_h * 4) << c.name;
  }
}

TEST(GltfImageToRgba, ChannelsExpandToRgba) {
  // One channel is grey with full alpha, so 10 becomes 10, 10, 10, 255. Two channels are grey and
  // alpha, so the pair 10, 1 becomes 10, 10, 10, 1.
  const std::vector<uint8_t> r8{10, 20, 30};
  auto a = gltf_image_to_rgba({r8, GltfPixelFormat::R8, 3, 1});
  ASSERT_TRUE(a.texture);
  EXPECT_EQ(a.texture->rgba, (std::vector<uint8_t>{10, 10, 10, 255, 20, 20, 20, 255, 30, 30, 30, 255}));
  const std::vector<uint8_t> rg{10, 1, 20, 2, 30, 3};
  auto b = gltf_image_to_rgba({rg, GltfPixelFormat::R8G8, 3, 1});
  ASSERT_TRUE(b.texture);
  EXPECT_EQ(b.texture->rgba, (std::vector<uint8_t>{10, 10, 10, 1, 20, 20, 20, 2, 30, 30, 30, 3}));
  EXPECT_EQ(b.max_alpha, 3);
}

TEST(PrepareTextures, MarkedImagesOnceSharedByEveryUser) {
  const std::vector<uint8_t> px = filled(3 * 3 * 4, 100);
  const std::vector<GltfImagePixels> images{{px, GltfPixelFormat::R8G8B8A8, 3, 3},
                                            {px, GltfPixelFormat::R8G8B8A8, 3, 3}};
  // Image 1 is marked twice, 7 and -1 match no image, and 0 is left out. The result must still
  // have one slot for each of the two images, with only slot 1 filled.
  const std::vector<int> used{1, 1, 7, -1};
  const TexturePreparation prepared = prepare_textures(images, used);
  ASSERT_EQ(prepared.size(), 2u);
  EXPECT_FALSE(prepared[0]);
  ASSERT_TRUE(prepared[1] && prepared[1]->texture);

  ModelMaterialSource m;
  m.base_color_image = 1;
  std::vector<std::array<float, 4>> none;
  // This compares pointers: materials that use image 1 must share one texture object, and an equal
  // copy would fail.
  EXPECT_EQ(map_model_material(m, prepared, 0, none).texture, map_model_material(m, prepared, 0, none).texture);
  m.base_color_image = 0;  // not prepared: no texture information
  EXPECT_EQ(map_model_material(m, prepared, 0, none).texture, nullptr);
}

TEST(MapModelMaterial, NearBlackAndAlphaRules) {
  const std::vector<uint8_t> px = filled(3 * 3 * 4, 200);
  std::vector<uint8_t> clear = filled(3 * 3 * 4, 200);
  // Byte 3 of every RGBA pixel is its alpha, so this image keeps its colours but has a highest
  // alpha of 0.
  for (size_t i = 3; i < clear.size(); i += 4) clear[i] = 0;
  const std::vector<uint8_t> white = filled(16, 255);
  const std::vector<GltfImagePixels> images{{px, GltfPixelFormat::R8G8B8A8, 3, 3},
                                            {white, GltfPixelFormat::R8G8B8A8, 2, 2},
                                            {clear, GltfPixelFormat::R8G8B8A8, 3, 3}};
  const std::vector<int> used{0, 1, 2};
  const TexturePreparation prepared = prepare_textures(images, used);
  ASSERT_FALSE(prepared[1]->texture);  // blank: information but no texture

  struct Case {
    const char* name;
    std::array<float, 4> factor;
    GltfAlphaMode mode;
    std::optional<float> cutoff;
    std::optional<int> image;
    // The colour vector passed in has three entries in every row, so this number alone says
    // whether vertex colours count as present.
    size_t colors_read;
    std::string material;
    std::array<float, 4> base;
    // 0 is opaque, 1 is mask and 2 is blend; the result can differ from the mode that went in.
    uint8_t alpha_mode;
    float out_cutoff;
  };
  using M = GltfAlphaMode;
  // In glTF this factor multiplies the texture and the vertex colours, so a near-black one would
  // hide them. With either present it becomes white; with neither it becomes a 0.18 grey, and a
  // blank texture counts as neither.
  const std::array<float, 4> dark{0.02f, 0.02f, 0.02f, 1.0f};
  // The mask rows show 0.9 lowered to 0.55, 0.05 raised to 0.15 and a missing cutoff read as 0.5.
  // Image 2 has no visible pixel, so mask and blend both fall back to opaque, except under the
  // glass name. The patron name turns blend into opaque although its texture has alpha 200.
  const Case cases[] = {
      {"near black, bare", dark, M::Opaque, {}, {}, 0, "", {0.18f, 0.18f, 0.18f, 1.0f}, 0, 0.5f},
      {"near black, vertex colours", dark, M::Opaque, {}, {}, 3, "", {1, 1, 1, 1}, 0, 0.5f},
      {"near black, textured", dark, M::Opaque, {}, 0, 0, "", {1, 1, 1, 1}, 0, 0.5f},
      {"near black, blank texture", dark, M::Opaque, {}, 1, 0, "", {0.18f, 0.18f, 0.18f, 1.0f}, 0, 0.5f},
      {"0.06 is not near black", {0.04f, 0.06f, 0.0f, 0.5f}, M::Opaque, {}, {}, 0, "", {0.04f, 0.06f, 0.0f, 0.5f}, 0, 0.5f},
      {"mask cutoff 0.9", {1, 1, 1, 1}, M::Mask, 0.9f, {}, 0, "", {1, 1, 1, 1}, 1, 0.55f},
      {"mask cutoff 0.05", {1, 1, 1, 1}, M::Mask, 0.05f, {}, 0, "", {1, 1, 1, 1}, 1, 0.15f},
      {"mask no cutoff", {1, 1, 1, 1}, M::Mask, {}, 0, 0, "", {1, 1, 1, 1}, 1, 0.5f},
      {"mask fully cut away", {1, 1, 1, 1}, M::Mask, 0.5f, 2, 0, "", {1, 1, 1, 1}, 0, 0.5f},
      {"blend without texture", {1, 1, 1, 1}, M::Blend, 0.3f, {}, 0, "smoke", {1, 1, 1, 1}, 2, 0.3f},
      {"blend, clear texture", {1, 1, 1, 1}, M::Blend, {}, 2, 0, "smoke", {1, 1, 1, 1}, 0, 0.5f},
      {"blend, clear glass", {1, 1, 1, 1}, M::Blend, {}, 2, 0, "glass_window", {1, 1, 1, 1}, 2, 0.5f},
      {"blend, named patron", {1, 1, 1, 1}, M::Blend, {}, 0, 0, "Patron_Amber_Body_Trim", {1, 1, 1, 1}, 0, 0.5f},
  };
  for (const Case& c : cases) {
    ModelMaterialSource m;
    m.name = c.material;
    m.base_color_factor = c.factor;
    m.alpha_mode = c.mode;
    m.alpha_cutoff = c.cutoff;
    m.base_color_image = c.image;
    m.metallic_factor = 0.25f;
    m.double_sided = true;
    // Built anew for each row because the mapping can write to it.
    std::vector<std::array<float, 4>> colors(3, {0.5f, 0.5f, 0.5f, 0.3f});
    const ModelMaterialFields f = map_model_material(m, prepared, c.colors_read, colors);
    EXPECT_EQ(f.base_color, c.base) << c.name;
    EXPECT_EQ(f.alpha_mode, c.alpha_mode) << c.name;
    EXPECT_FLOAT_EQ(f.alpha_cutoff, c.out_cutoff) << c.name;
    EXPECT_EQ(f.metallic, 0.25f) << c.name;
    EXPECT_TRUE(f.double_sided) << c.name;
    // An opaque result also sets the vertex alphas to 1 in place, even in rows that report no
    // colours read; otherwise they keep 0.3.
    EXPECT_EQ(colors[2][3], c.alpha_mode == kAlphaOpaque ? 1.0f : 0.3f) << c.name;
  }
}

TEST(ModelFilters, ExcludedModelParts) {
  struct Case {
    std::string name;
    // The part names the decision is made against: the same name can be kept or dropped depending
    // on what stands beside it.
    std::vector<std::string> list;
    bool excluded;
  };
  // gun_on_hip goes when gun is listed and stays when it is alone. x_head_facedef goes beside a
  // plain x_head but stays beside x_head_static, which is then the one dropped. Rows that are
  // excluded with an empty list are dropped for their name alone.
  const Case cases[] = {
      {"body_hero_picker", {"body", "body_hero_picker"}, true},
      {"a_hero_picker", {"a_hero_picker", "b_hero_picker"}, false},
      {"x_head_facedef", {"x_head", "x_head_facedef"}, true},
      {"x_head_static", {"x_head_facedef", "x_head_static"}, true},
      {"x_head_facedef", {"x_head_facedef", "x_head_static"}, false},
      {"Grenade_Projectile", {}, true},
      {"Hands_Backfaces", {}, true},
      {"gun_on_hip", {"gun_on_hip", "gun"}, true},
      {"gun_on_hip", {"gun_on_hip"}, false},
      {"Main_Skeleton", {"body"}, false},
      {"Main_Skeleton", {"outer_costume"}, true},
      {"Skeleton_Main", {"outer_costume"}, false},
      {"cat_v2", {"x.body"}, true},
      {"bow_inquiver", {"bow_inbow"}, true},
      {"arm_shoulder_armor_nocross", {"arm.shoulder_armor"}, true},
      {"legs_with_knees", {"legs"}, true},
      {"legs_with_knees", {"legs_with_knees", "x_ui_y"}, false},
      {"crate_fractured", {"crate_model"}, true},
      {"head_health_low", {"head_health_high"}, true},
      {"puppet_shielded", {"puppet"}, true},
      {"laser_beam_model", {}, true},
      {"boss_phase3_model", {}, true},
      {"menu_ui_icon", {"menu_ui_icon"}, false},
      {"", {"body"}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_excluded_model_part(c.name, c.list), c.excluded) << c.name << " (list of " << c.list.size() << ")";
}

TEST(ModelFilters, PrimitiveMaterialsAndForcedOpaque) {
  EXPECT_TRUE(is_excluded_primitive_material("Coin_Outline_Mat"));
  EXPECT_TRUE(is_excluded_primitive_material("world_occluder"));
  EXPECT_FALSE(is_excluded_primitive_material("coin"));
  EXPECT_FALSE(is_excluded_primitive_material(""));

  struct Case {
    const char* name;
    uint8_t mode;
    float cutoff;
    uint8_t max_alpha;
    bool opaque;
  };
  // For mode 1 the cutoff becomes a byte threshold: 0.5 * 255 = 127.5 puts the border between 126
  // and 127. Cutoffs 0.01 and 2.0 put it at 12 and 242, not at 2 and 510, so the cutoff is first
  // held inside a range. Mode 2 is forced only at a highest alpha of 0, with glass and beam names
  // exempt and the patron name forced even at 255.
  const Case cases[] = {
      {"m", 1, 0.5f, 126, true},   {"m", 1, 0.5f, 127, false}, {"m", 1, 0.01f, 11, true},
      {"m", 1, 0.01f, 12, false},  {"m", 1, 2.0f, 241, true},  {"m", 1, 2.0f, 242, false},
      {"smoke", 2, 0.5f, 0, true}, {"glass_window", 2, 0.5f, 0, false}, {"laser_beam", 2, 0.5f, 0, false},
      {"smoke", 2, 0.5f, 1, false}, {"Patron_Amber_Body_Trim", 2, 0.5f, 255, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(forces_opaque_material(c.name, c.mode, c.cutoff, c.max_alpha), c.opaque)
        << c.name << " mode " << int(c.mode) << " cutoff " << c.cutoff << " alpha " << int(c.max_alpha);
}

}  // namespace vv::model_materials_test
