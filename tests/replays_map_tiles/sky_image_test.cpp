// The sky picture: its size rule and the order of its sources.
#include "src/replays/map_tiles/sky_image.h"

#include <gtest/gtest.h>

#include "src/core/image_decode.h"
#include "tests/support/files.h"
#include "tests/support/gltf_builder/gltf_builder.h"

namespace sky_image_test {

using namespace vv::map_tiles;
using vv::testkit::png_bytes;
using vv::testkit::TempDir;
using vv::testkit::write_file;

struct Sky {
  uint32_t width = 0, height = 0;
  uint8_t red = 0;
};

std::optional<Sky> sky_of(const std::optional<std::vector<uint8_t>>& jpeg) {
  if (!jpeg) return std::nullopt;
  EXPECT_TRUE(jpeg->size() > 2 && (*jpeg)[0] == 0xFF && (*jpeg)[1] == 0xD8);
  auto image = vv::decode_image_bytes(*jpeg);
  EXPECT_TRUE(image) << image.error();
  if (!image) return std::nullopt;
  return Sky{image->width, image->height, image->rgba[0]};
}

TEST(SkyImage, EncodedSize) {
  struct Case {
    uint32_t w, h, want_w, want_h;
  };
  const Case cases[] = {{2048, 1024, 1024, 512}, {4096, 512, 1024, 512}, {800, 400, 800, 400}, {1024, 600, 1024, 512}};
  for (const Case& c : cases) {
    const std::string png = png_bytes(c.w, c.h, {250, 10, 10, 0});  // transparent: stored without alpha
    const auto sky = sky_of(encode_sky_image(std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size())));
    ASSERT_TRUE(sky) << c.w << " x " << c.h;
    EXPECT_EQ(sky->width, c.want_w);
    EXPECT_EQ(sky->height, c.want_h);
    EXPECT_GT(sky->red, 200);
  }
  const std::string junk = "not an image";
  EXPECT_FALSE(encode_sky_image(std::span(reinterpret_cast<const uint8_t*>(junk.data()), junk.size())));
}

TEST(SkyImage, SourceOrder) {
  TempDir dir;
  const auto data = dir / "data";
  const auto gltf_dir = dir / "export";
  const auto skyboxes = data / "studio" / "maps" / "skyboxes";
  const auto materials = gltf_dir / "materials" / "skybox";
  // Sources are told apart by their red channel.
  auto red = [&] { return sky_of(load_sky_preview(data, gltf_dir)).value_or(Sky{}).red; };
  auto near = [](uint8_t got, uint8_t want) { return got + 6 > want && got < want + 6; };

  EXPECT_FALSE(load_sky_preview(data, gltf_dir));  // no folders at all
  write_file(materials / "sky.jpeg", png_bytes(4, 4, {10, 0, 0, 255}));
  EXPECT_FALSE(load_sky_preview(data, gltf_dir));  // "jpeg" is not taken
  write_file(materials / "sky.JPG", png_bytes(4, 4, {40, 0, 0, 255}));  // decoded by its bytes
  EXPECT_TRUE(near(red(), 40));
  write_file(materials / "a_sky.png", png_bytes(4, 4, {60, 0, 0, 255}));
  EXPECT_TRUE(near(red(), 60));  // listings in name order
  write_file(skyboxes / "zz.PNG", png_bytes(4, 4, {80, 0, 0, 255}));
  write_file(skyboxes / "yy.png", "broken");  // skipped
  write_file(skyboxes / ".png", png_bytes(4, 4, {90, 0, 0, 255}));  // no extension
  EXPECT_TRUE(near(red(), 80));
  write_file(skyboxes / std::string(kSkyPreviewNames[1]), png_bytes(4, 4, {120, 0, 0, 255}));
  EXPECT_TRUE(near(red(), 120));  // a named preview before every other file
  write_file(skyboxes / std::string(kSkyPreviewNames[2]), png_bytes(4, 4, {160, 0, 0, 255}));
  EXPECT_TRUE(near(red(), 120));  // and the second named before the third
  write_file(skyboxes / std::string(kSkyPreviewNames[0]), png_bytes(4, 4, {200, 0, 0, 255}));
  EXPECT_TRUE(near(red(), 200));
}

}  // namespace sky_image_test
