// Loading an atlas folder, the parallel texture decode and the LoadMapTiles job (its row of the
// replay asset jobs is tested with the others in tests/backend).
#include "src/replays/map_tiles/atlas_loader.h"

#include <gtest/gtest.h>

#include "src/backend/replays.h"
#include "src/replays/map_tiles/atlas_folder.h"
#include "src/replays/map_tiles/map_manifest.h"
#include "src/replays/map_tiles/tile_layer.h"
#include "src/replays/map_tiles/world_props_file.h"
#include "tests/support/damage_kit.h"
#include "tests/support/files.h"
#include "tests/support/image_kit/image_kit.h"
#include "tests/support/map_atlas_tool/atlas_fixture.h"

namespace vv {
namespace atlas_loader_test {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Every byte is 128, so the image is one flat grey. JPEG is lossy, so the tests compare only the
// size of what comes back from it, never its pixels.
std::vector<uint8_t> jpeg_of(int w, int h) {
  return testkit::encode_jpeg(w, h, std::vector<uint8_t>(size_t(w) * h * 3, 128));
}

// A full atlas: sky, textures [PNG 2 × 2, garbage, JPEG 8 × 4, garbage], every layer, the
// rope texture and the props.
void write_full_atlas(const fs::path& dir) {
  // The positions matter: LoadsEveryPart expects real images at 0 and 2 and replacements at 1 and
  // 3. Three stray bytes and an empty buffer cover two kinds of input that cannot be decoded.
  const std::vector<std::vector<uint8_t>> textures = {testkit::fixture_png(), {1, 2, 3}, jpeg_of(8, 4), {}};
  // An ASSERT leaves only the function it stands in and needs that function to return void. A
  // failure here ends the helper, and the calling test still goes on to its load.
  ASSERT_TRUE(
      write_map_manifest(dir / kManifestFile, std::vector<TileCell>{{0, 0}, {11, 11}}, textures, jpeg_of(16, 8)));
  ASSERT_TRUE(write_tile_layer(dir / kOverviewFile, testkit::fixture_overview()));
  ASSERT_TRUE(write_tile_layer(dir / kZiplinesFile, std::vector<MapMesh>{testkit::fan_mesh(4, 0)}));
  // Two ropes against one zipline, so that a mix-up of the two files shows in the mesh counts.
  ASSERT_TRUE(
      write_tile_layer(dir / kRopesFile, std::vector<MapMesh>{testkit::fan_mesh(5, 0), testkit::fan_mesh(6, {})}));
  ASSERT_TRUE(write_world_props(dir / kWorldPropsFile, testkit::fixture_world_props()));
  // Eight different bytes over 1 x 2 RGBA pixels, so swapped channels or flipped rows would change
  // the decoded result.
  const auto rope = testkit::encode_png(1, 2, {1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_TRUE(write_rope_texture(dir, rope));
}

TEST(AtlasLoader, LoadsEveryPart) {
  testkit::TempDir dir;
  write_full_atlas(dir.path());
  auto atlas = load_map_atlas(dir.path());
  ASSERT_TRUE(atlas) << atlas.error();
  EXPECT_EQ(atlas->dir, dir.path());
  // The helper passes neither bounds nor a grid size to write_map_manifest, so these values do not
  // come from the test's own input. Cell {11, 11} is the last one of the 12 x 12 grid.
  EXPECT_EQ((std::array{atlas->min_x, atlas->max_x, atlas->min_z, atlas->max_z}),
            (std::array{-380.0f, 380.0f, -360.0f, 360.0f}));
  EXPECT_EQ(atlas->grid_x, 12u);
  EXPECT_EQ(atlas->grid_y, 12u);
  EXPECT_EQ(atlas->cells, (std::vector<TileCell>{{0, 0}, {11, 11}}));
  ASSERT_TRUE(atlas->sky);
  EXPECT_EQ(atlas->sky->width, 16u);
  // Four bytes per pixel although a JPEG has no alpha: 16 x 8 x 4 = 512.
  EXPECT_EQ(atlas->sky->rgba.size(), 16u * 8 * 4);

  ASSERT_EQ(atlas->textures.size(), 4u);
  EXPECT_EQ(atlas->textures[0]->width, 2u);
  EXPECT_EQ(atlas->textures[0]->rgba,
            (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}));
  EXPECT_EQ(atlas->textures[2]->width, 8u);
  EXPECT_EQ(atlas->textures[2]->height, 4u);
  // An image that cannot be decoded keeps its slot as one opaque white pixel. Dropping it would
  // shift the later textures and break the indices that meshes hold.
  for (size_t bad : {1u, 3u}) {
    EXPECT_EQ(atlas->textures[bad]->width, 1u);
    EXPECT_EQ(atlas->textures[bad]->rgba, (std::vector<uint8_t>{255, 255, 255, 255}));
  }
  EXPECT_EQ(atlas->textures[1], atlas->textures[3]) << "one shared white image";

  EXPECT_EQ(atlas->overview, testkit::fixture_overview());
  EXPECT_EQ(atlas->ziplines.size(), 1u);
  EXPECT_EQ(atlas->ropes.size(), 2u);
  ASSERT_TRUE(atlas->rope_texture);
  EXPECT_EQ(atlas->rope_texture->rgba, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(atlas->props, testkit::fixture_world_props());
}

// Starts from the complete atlas and spoils one part after another. The load must still succeed
// with each spoiled part empty, while the untouched overview keeps its mesh.
TEST(AtlasLoader, OptionalPartsMissingOrDamaged) {
  testkit::TempDir dir;
  write_full_atlas(dir.path());
  fs::remove(dir / kZiplinesFile);
  fs::remove(dir / kRopeTextureFile);
  testkit::write_file(dir / kRopesFile, "VTTL0005\x05");
  testkit::write_file(dir / kWorldPropsFile, "VTWP0001");
  // A sky that is not an image.
  const std::vector<std::vector<uint8_t>> textures;
  // This replaces the manifest with its four textures by one with an empty table, so the empty
  // texture list below is not a sign of damage. A bad sky ends up absent, whereas a bad texture
  // becomes a white pixel.
  ASSERT_TRUE(write_map_manifest(dir / kManifestFile, {}, textures, std::vector<uint8_t>{1, 2, 3}));
  auto atlas = load_map_atlas(dir.path());
  ASSERT_TRUE(atlas) << atlas.error();
  EXPECT_FALSE(atlas->sky);
  EXPECT_TRUE(atlas->textures.empty());
  EXPECT_TRUE(atlas->ziplines.empty());
  EXPECT_TRUE(atlas->ropes.empty());
  EXPECT_FALSE(atlas->rope_texture);
  EXPECT_TRUE(atlas->props.empty());
  EXPECT_EQ(atlas->overview.size(), 1u);
}

// The steps build on each other: each changes one file in the same folder and leaves the earlier
// state in place, so their order decides which error comes up.
TEST(AtlasLoader, RequiredPartsFailTheLoad) {
  testkit::TempDir dir;
  auto no_manifest = load_map_atlas(dir.path());
  ASSERT_FALSE(no_manifest);
  EXPECT_TRUE(no_manifest.error().starts_with("Failed opening " + (dir / "manifest.vttm").string() + ": "))
      << no_manifest.error();

  ASSERT_TRUE(testkit::write_fixture_atlas(dir.path()));
  fs::remove(dir / kOverviewFile);
  auto no_overview = load_map_atlas(dir.path());
  ASSERT_FALSE(no_overview);
  EXPECT_TRUE(no_overview.error().starts_with("Failed opening tile " + (dir / "overview.vtt").string() + ": "))
      << no_overview.error();

  // The s suffix keeps the three zero bytes, where a plain C string would end at the first. The
  // checksum is valid, so the load gets past that check and fails only when the data runs out.
  testkit::write_file(dir / kOverviewFile, testkit::with_checksum("VTTL0005\x01\0\0\0"s));
  EXPECT_EQ(load_map_atlas(dir.path()).error(), "failed to fill whole buffer");
  // The same bytes without a checksum are refused earlier, with the path in the message.
  testkit::write_file(dir / kOverviewFile, "VTTL0005\x01\0\0\0"s);
  EXPECT_EQ(load_map_atlas(dir.path()).error(),
            "Damaged tile " + (dir / kOverviewFile).string() + ": cache file checksum mismatch");
  // The overview is still damaged from the step before, so getting the manifest's error also shows
  // that a manifest problem is reported ahead of an overview problem.
  testkit::write_file(dir / kManifestFile, testkit::with_checksum("VTTM0003"));
  EXPECT_EQ(load_map_atlas(dir.path()).error(), "Invalid replay manifest header");
  testkit::write_file(dir / kManifestFile, "VTTM0003");
  EXPECT_EQ(load_map_atlas(dir.path()).error(),
            "Damaged " + (dir / kManifestFile).string() + ": cache file checksum mismatch");
}

TEST(AtlasLoader, ImagesOverTheManifestBudgetFailTheLoadBeforeDecoding) {
  // 32 textures of 4096 x 4096 fill the 2 GiB budget exactly; the sky then passes it.
  testkit::TempDir dir;
  ASSERT_TRUE(testkit::write_fixture_atlas(dir.path()));
  // One such image takes 4096 x 4096 x 4 bytes = 64 MiB decoded, and 32 of them make 2048 MiB.
  const std::vector<std::vector<uint8_t>> textures(32, testkit::png_header_only(4096, 4096));
  const std::vector<TileCell> cells{{0, 0}};
  ASSERT_TRUE(write_map_manifest(dir / kManifestFile, cells, textures, {}));
  EXPECT_TRUE(load_map_atlas(dir.path(), 1)) << "at the budget";
  // A 2 x 1 sky adds just 8 bytes, which shows that the limit is inclusive and that sky and
  // textures share one sum.
  const auto sky = testkit::png_header_only(2, 1);
  ASSERT_TRUE(write_map_manifest(dir / kManifestFile, cells, textures, sky));
  auto over = load_map_atlas(dir.path(), 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "images decode to more than 2048 MiB");
}

TEST(AtlasLoader, DecodeThreadPlan) {
  struct Case {
    size_t items;
    unsigned processors;
    DecodeThreadPlan plan;
  };
  // The second number of a plan is the items divided by the first, rounded up, and the third is
  // the items divided by the second, rounded up. For 25 items on 16 processors the first is 10,
  // then 25 / 10 gives 3 and 25 / 3 gives 9, so the third can be below the first. A processor
  // count of 0 still gives a usable plan, and no items give all zeros without a division.
  const Case cases[] = {
      {25, 16, {10, 3, 9}}, {1, 16, {1, 1, 1}}, {0, 16, {0, 0, 0}},   {5, 0, {4, 2, 3}},
      {10, 1, {1, 10, 1}},  {7, 3, {3, 3, 3}},  {200, 4, {4, 50, 4}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decode_thread_plan(c.items, c.processors), c.plan) << c.items << " items, " << c.processors;
}

TEST(AtlasLoader, ParallelDecodeKeepsInputOrder) {
  std::vector<std::vector<uint8_t>> encoded;
  // Image i is i + 1 pixels wide and filled with byte i, so a result in the wrong slot shows up in
  // both. Items 3, 10, 17 and 24 hold only the start of a PNG signature, which puts a failure at
  // the very end of the list too.
  for (int i = 0; i < 25; ++i)
    encoded.push_back(i % 7 == 3 ? std::vector<uint8_t>{0x89, 'P', 'N', 'G'}
                                 : testkit::encode_png(i + 1, 1, std::vector<uint8_t>(size_t(i + 1) * 4, uint8_t(i))));
  // The spans only point into encoded, which must stay alive and unchanged through both decodes.
  std::vector<std::span<const uint8_t>> items(encoded.begin(), encoded.end());
  for (unsigned processors : {16u, 1u}) {
    const auto images = decode_images_parallel(items, processors);
    ASSERT_EQ(images.size(), 25u);
    for (int i = 0; i < 25; ++i) {
      if (i % 7 == 3) {
        EXPECT_EQ(images[i]->width, 1u) << i;
        EXPECT_EQ(images[i]->rgba, (std::vector<uint8_t>{255, 255, 255, 255})) << i;
      } else {
        EXPECT_EQ(images[i]->width, uint32_t(i + 1)) << i;
        EXPECT_EQ(images[i]->rgba[0], uint8_t(i)) << i;
      }
    }
  }
  EXPECT_TRUE(decode_images_parallel({}).empty());
}

// What reads, with its meshes; a cell of the grid whose layer is missing or damaged, marked so;
// nothing for a cell outside the grid.
TEST(AtlasLoader, LoadTileLayerJobSendsWhatReadsAndMarksTheRest) {
  testkit::TempDir dir;
  ASSERT_TRUE(testkit::write_fixture_atlas(dir.path()));
  testkit::write_file(dir / "tile_5_5.vtt", "VTTL0005\x02");
  auto [sender, receiver] = make_channel<AssetEvent>();
  platform::FakeGuiContext gui;
  struct Case {
    uint8_t x, z;
    bool sends;
    bool damaged = false;
  };
  // The grid runs from 0 to 11 on both axes, so 12 is tried once on each and 11 must still be
  // accepted. Cell (3, 4) has no readable layer and (5, 5) has the broken file written above; both
  // must send an event, so that the receiver learns the outcome.
  for (const Case c : {Case{3, 4, true, true}, Case{12, 0, false}, Case{0, 12, false}, Case{5, 5, true, true},
                       Case{11, 11, true}, Case{0, 0, true}}) {
    // The counter runs on over all cases, so each one compares against its value just before the
    // job.
    const int repaints = gui.repaint_requests.load();
    load_tile_layer_task(sender, &gui, dir.path(), c.x, c.z);
    // The job is called directly and has sent its event by the time it returns, so there is no
    // need to wait here.
    auto event = receiver.try_recv();
    ASSERT_EQ(event.has_value(), c.sends) << int(c.x) << ", " << int(c.z);
    EXPECT_EQ(gui.repaint_requests.load(), repaints + (c.sends ? 1 : 0));
    if (!c.sends) continue;
    auto* tiles = event->get_if<asset_events::MapTiles>();
    ASSERT_TRUE(tiles);
    EXPECT_EQ(tiles->x, c.x);
    // The event calls the second grid coordinate y, while the job takes it as z.
    EXPECT_EQ(tiles->y, c.z);
    EXPECT_EQ(tiles->damaged, c.damaged);
    // Only (0, 0) has meshes. The other case with x = 0 is outside the grid and has already left
    // the loop. Cell (11, 11) is empty yet not damaged, which only the flag tells apart from (5,
    // 5).
    EXPECT_EQ(tiles->meshes, c.x == 0 ? testkit::fixture_tile_0_0() : std::vector<MapMesh>{});
  }
}

}  // namespace atlas_loader_test
}  // namespace vv
