// The bake's texture table: jobs per used material, shared entries, sizes and formats, and the
// zipline cable texture.
#include "src/replays/map_tiles/bake_textures.h"

#include <gtest/gtest.h>

#include "src/core/image_decode.h"
#include "tests/support/files.h"
#include "tests/support/gltf_builder/gltf_builder.h"

namespace bake_textures_test {

using namespace vv::map_tiles;
using vv::testkit::TempDir;

// The file need not exist: the material only carries the path, and missing files are among the
// cases tested.
WorldMaterial textured(std::filesystem::path path, std::string alpha = "OPAQUE") {
  WorldMaterial m;
  m.name = "m";
  m.alpha_mode = std::move(alpha);
  m.base_color_texture_path = std::move(path);
  return m;
}

struct Entry {
  std::string format;  // "jpeg" or "png"
  uint32_t width, height;
};

// Tells the format by the two bytes every JPEG starts with; everything else counts as "png". A
// failed decode is recorded and gives a size of 0 x 0, so the caller's comparison fails as well
// instead of reading an absent image.
Entry entry(const std::vector<uint8_t>& bytes) {
  auto image = vv::decode_image_bytes(bytes);
  EXPECT_TRUE(image) << image.error();
  const bool jpeg = bytes.size() > 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
  return {jpeg ? "jpeg" : "png", image ? image->width : 0, image ? image->height : 0};
}

TEST(BakeTextures, TableEntriesPerJob) {
  TempDir dir;
  const std::string png = vv::testkit::png_bytes(16, 16, {200, 100, 50, 255});
  vv::testkit::write_file(dir / "a.png", png);
  vv::testkit::write_file(dir / "tiny.png", vv::testkit::png_bytes(2, 2, {1, 1, 1, 255}));
  vv::testkit::write_file(dir / "tall.png", vv::testkit::png_bytes(2, 4, {1, 1, 1, 255}));
  // The longer side is brought down to 512 and the other follows: 1024 x 256 becomes 512 x 128.
  vv::testkit::write_file(dir / "wide.png", vv::testkit::png_bytes(1024, 256, {1, 1, 1, 255}));
  // Scaling 600 down to 512 would leave a height of 0.85, so the result must be held at one pixel.
  vv::testkit::write_file(dir / "line.png", vv::testkit::png_bytes(600, 1, {1, 1, 1, 255}));
  vv::testkit::write_file(dir / "big_blend.png", vv::testkit::png_bytes(600, 300, {1, 1, 1, 128}));
  const std::vector<WorldMaterial> materials{
      textured(dir / "a.png"),                       // 0 -> entry 0, a JPEG
      textured(dir / "a.png", "BLEND"),              // 1 -> entry 1, the PNG file itself
      textured(dir.path().string() + "//a.png"),     // 2 -> entry 0 again: the same path components
      textured(dir / "tiny.png"),                    // 3 -> none: 2 x 2
      textured(dir / "tall.png"),                    // 4 -> entry 2
      textured(dir / "wide.png"),                    // 5 -> entry 3, 512 x 128
      textured(dir / "line.png"),                    // 6 -> entry 4, 512 x 1
      textured(dir / "missing.png"),                 // 7 -> none
      textured(dir / "big_blend.png", "MASK"),       // 8 -> entry 5, shrunk PNG
      textured(dir / "unused.png"),                  // 9 -> not used
  };
  // Index 9 exists but is not listed, and 42 is listed but lies beyond the materials. Neither may
  // add an entry or fail the build.
  const std::vector<uint32_t> used{0, 1, 2, 3, 4, 5, 6, 7, 8, 42};
  auto t = build_texture_table(materials, used);
  ASSERT_TRUE(t) << t.error();
  // Skipped materials leave no gap: entries are numbered in the order they are first needed, so
  // material 4 gets 2 although material 3 has none.
  const std::vector<std::optional<uint32_t>> want_index{0, 1, 0, std::nullopt, 2, 3, 4, std::nullopt, 5, std::nullopt};
  for (size_t m = 0; m < want_index.size(); ++m) EXPECT_EQ(t->texture_index_for_material(m), want_index[m]) << m;
  EXPECT_FALSE(t->texture_index_for_material(42));
  // Six entries from the materials, then the cable texture, which comes last and so sits at index
  // 6.
  ASSERT_EQ(t->table.size(), 7u);
  const std::vector<std::tuple<std::string, uint32_t, uint32_t>> want{
      {"jpeg", 16, 16}, {"png", 16, 16}, {"jpeg", 2, 4}, {"jpeg", 512, 128}, {"jpeg", 512, 1}, {"png", 512, 256},
      {"jpeg", 256, 256}};
  for (size_t i = 0; i < want.size(); ++i) {
    const Entry e = entry(t->table[i]);
    EXPECT_EQ(std::tie(e.format, e.width, e.height), want[i]) << "entry " << i;
  }
  // A blended texture that is small enough is stored byte for byte. Entry 5 also stays a PNG but
  // has to be encoded anew, because 600 x 300 is shrunk to 512 x 256.
  EXPECT_EQ(std::string(t->table[1].begin(), t->table[1].end()), png);
  EXPECT_EQ(t->zipline_texture, 6u);

  // Nothing usable: the zipline cable texture alone, at index 0.
  auto none = build_texture_table({textured(dir / "tiny.png"), WorldMaterial{}}, std::vector<uint32_t>{0, 1});
  ASSERT_TRUE(none) << none.error();
  // A 2 x 2 image and a material without a path both add nothing, yet the table is never empty,
  // since the zipline index must point at something.
  EXPECT_EQ(none->table.size(), 1u);
  EXPECT_EQ(none->zipline_texture, 0u);
}

TEST(BakeTextures, ZiplineCableTexture) {
  const std::vector<uint8_t> rgb = generate_zipline_cable_texture();
  ASSERT_EQ(rgb.size(), 256u * 256 * 3);
  EXPECT_EQ((std::array<uint8_t, 3>{rgb[0], rgb[1], rgb[2]}), (std::array<uint8_t, 3>{190, 161, 107}));
  // Row 15 has to be one dark colour over the full width. The offset is (15 x 256 + x) x 3, as the
  // rows are packed without padding.
  for (size_t x = 0; x < 256; ++x) {
    const uint8_t* p = rgb.data() + (15 * 256 + x) * 3;
    ASSERT_EQ((std::array<uint8_t, 3>{p[0], p[1], p[2]}), (std::array<uint8_t, 3>{56, 51, 45})) << "x " << x;
  }
}

}  // namespace bake_textures_test
