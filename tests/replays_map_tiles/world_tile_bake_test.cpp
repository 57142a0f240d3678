// The world tile bake end to end on kit worlds: the scene walk's filters and root choices, the
// files written, the same bytes on a second bake, and the failures.
#include "src/replays/map_tiles/world_tile_bake.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <set>

#include "src/core/atomic_file.h"
#include "src/replays/map_tiles/atlas_folder.h"
#include "src/replays/map_tiles/atlas_loader.h"
#include "src/replays/map_tiles/tile_layer.h"
#include "tests/support/files.h"
#include "tests/support/gltf_builder/gltf_builder.h"
#include "tests/support/small_disk.h"

namespace world_tile_bake_test {

namespace fs = std::filesystem;
using vv::testkit::GltfBuilder;
using vv::testkit::kFloat;
using vv::testkit::kUnsignedByte;
using vv::testkit::TempDir;
using namespace vv::map_tiles;

// A 4 m square at y = 0 from (1, 1) to (5, 5), inside the origin's cell 6 6 (two triangles,
// area 8 m2), optionally skinned to joint 0 of its node's skin.
int add_quad(GltfBuilder& b, std::string name, int material, bool skinned = false, std::optional<int> mode = {}) {
  std::map<std::string, int> attributes{
      {"POSITION", b.add_values(kFloat, "VEC3", {1, 0, 1, 1, 0, 5, 5, 0, 5, 5, 0, 1})}};
  if (skinned) {
    attributes["JOINTS_0"] = b.add_values(kUnsignedByte, "VEC4", std::vector<double>(16, 0));
    attributes["WEIGHTS_0"] = b.add_values(kFloat, "VEC4", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
  }
  const int idx = b.add_values(kUnsignedByte, "SCALAR", {0, 1, 2, 0, 2, 3});
  return b.add_mesh(std::move(name), {{.attributes = attributes, .indices = idx, .material = material, .mode = mode}});
}

std::set<std::string> tile_files(const fs::path& atlas) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(atlas))
    if (e.path().filename().string().starts_with("tile_")) out.insert(e.path().filename().string());
  return out;
}

// Cells by position: the origin is tile 6 6, x 200 is column 9, x -200 column 2, z -200 row 2.
TEST(WorldTileBake, SceneWalkKeepsAndDrops) {
  struct Case {
    const char* name;
    std::function<void(GltfBuilder&, int asphalt)> build;
    std::set<std::string> want;
  };
  const Case cases[] = {
      {"a kept node and one named Skybox_Dome",
       [](GltfBuilder& b, int m) {
         b.add_node({.name = "ground", .mesh = add_quad(b, "ground", m)});
         b.add_node({.name = "Skybox_Dome", .mesh = add_quad(b, "g2", m), .translation = {{200, 0, 0}}});
         b.add_node({.name = "ok", .mesh = add_quad(b, "hidden_pigeon_03_lod", m), .translation = {{0, 0, -200}}});
       },
       {"tile_6_6.vtt"}},
      {"zero scale: the unskinned node goes, the skinned one stays",
       [](GltfBuilder& b, int m) {
         b.add_node({.name = "flat", .mesh = add_quad(b, "flat", m), .translation = {{200, 0, 0}}, .scale = {{0, 0, 0}}});
         const int j0 = b.add_node({.name = "j0"});
         const int j1 = b.add_node({.name = "j1"});
         const int skin = b.add_skin({j0, j1});
         b.add_node({.name = "skinned", .mesh = add_quad(b, "sk", m, true), .skin = skin,
                     .translation = {{0, 0, -200}}, .scale = {{0, 0, 0}}});
       },
       {"tile_6_6.vtt"}},  // skinned by its identity joints, so at the origin
      {"skinned roots: all identity dropped, else the node's own matrix",
       [](GltfBuilder& b, int m) {
         const int j0 = b.add_node({.name = "j0"});
         const int skin = b.add_skin({j0}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
         b.add_node({.name = "at_origin", .mesh = add_quad(b, "a", m, true), .skin = skin});
         b.add_node({.name = "moved", .mesh = add_quad(b, "b", m, true), .skin = skin, .translation = {{200, 0, 0}}});
         const int hidden = b.add_skin({j0, j0});
         b.add_node({.name = "rejuv_statue", .mesh = add_quad(b, "c", m, true), .skin = hidden,
                     .translation = {{0, 0, -200}}});
       },
       {"tile_9_6.vtt"}},  // one joint: not skinned, placed by the root
      {"root from the first joint's world times its inverse bind",
       [](GltfBuilder& b, int m) {
         const int j0 = b.add_node({.name = "j0", .translation = {{200, 0, 0}}});
         const int skin = b.add_skin({j0}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -200, 1});
         b.add_node({.name = "n", .mesh = add_quad(b, "a", m, true), .skin = skin});
       },
       {"tile_9_2.vtt"}},
      {"primitive filters",
       [](GltfBuilder& b, int m) {
         const int tex = b.add_texture(b.add_png_image("t/smoke.png", 4, 4, {9, 9, 9, 255}));
         const int smoke = b.add_material({.name = "Smoke_Cards", .alpha_mode = "BLEND", .base_color_texture = tex});
         const int dust = b.add_material({.name = "factory_dust_smoke", .alpha_mode = "BLEND", .base_color_texture = tex});
         const int mask = b.add_material({.name = "cutout_asphalt", .alpha_mode = "MASK"});
         const int vfx = b.add_material({.name = "asphalt_vfx"});
         b.add_node({.name = "n0", .mesh = add_quad(b, "q0", smoke), .translation = {{200, 0, 0}}});
         b.add_node({.name = "n1", .mesh = add_quad(b, "road_q1", dust)});
         b.add_node({.name = "n2", .mesh = add_quad(b, "q2", mask), .translation = {{0, 0, -200}}});
         b.add_node({.name = "n3", .mesh = add_quad(b, "q3", vfx), .translation = {{200, 0, -200}}});
         b.add_node({.name = "n4", .mesh = add_quad(b, "q4", m, false, 5), .translation = {{-200, 0, 0}}});  // strip
         b.add_node({.name = "n5", .mesh = add_quad(b, "q5", m), .translation = {{-200, 0, -200}}});
       },
       {"tile_6_6.vtt", "tile_2_2.vtt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    GltfBuilder b;
    const int asphalt = b.add_material({.name = "asphalt_01"});
    c.build(b, asphalt);
    b.write_gltf(dir / "w" / "world.gltf");
    auto zip = bake_world_tiles(dir / "w" / "world.gltf", dir / "data", dir / "atlas");
    ASSERT_TRUE(zip) << zip.error().detail;
    EXPECT_EQ(tile_files(dir / "atlas"), c.want);
  }
}

TEST(WorldTileBake, MaterialsOfTheMeshes) {
  TempDir dir;
  GltfBuilder b;
  const int dark = b.add_material({.name = "asphalt_dark", .base_color_factor = {{0.05, 0.05, 0.05, 1}}});
  b.add_node({.name = "a", .mesh = add_quad(b, "a", dark)});
  b.add_node({.name = "b", .mesh = add_quad(b, "b", -1), .translation = {{10, 0, 0}}});  // no material
  b.write_gltf(dir / "world.gltf");
  auto zip = bake_world_tiles(dir / "world.gltf", dir / "data", dir / "atlas");
  ASSERT_TRUE(zip) << zip.error().detail;
  EXPECT_EQ(zip->value_or(99), 0u);  // no texture: the zipline cable is entry 0
  auto meshes = vv::read_tile_layer(dir / "atlas" / "tile_6_6.vtt");
  ASSERT_TRUE(meshes) << meshes.error();
  ASSERT_EQ(meshes->size(), 2u);
  // The dark material, corrected; then the default material, which sorts last.
  EXPECT_EQ((*meshes)[0].base_color, (std::array<float, 4>{0.24f, 0.24f, 0.26f, 1}));
  EXPECT_EQ((*meshes)[1].base_color, (std::array<float, 4>{0.68f, 0.68f, 0.70f, 1}));
  EXPECT_EQ((*meshes)[1].roughness, 0.78f);
  EXPECT_FALSE((*meshes)[1].texture);
}

// Every file of the folder, by name.
std::map<std::string, std::string> files_of(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out[e.path().filename().string()] = vv::testkit::read_file(e.path());
  return out;
}

TEST(WorldTileBake, SameBytesOnEveryBake) {
  TempDir dir;
  GltfBuilder b;
  std::vector<int> materials;
  for (int i = 0; i < 6; ++i) {
    const int tex = b.add_texture(b.add_png_image("t/" + std::to_string(i % 3) + ".png", 8 + i % 3, 8, {uint8_t(40 * i), 90, 20, 255}));
    materials.push_back(b.add_material(
        {.name = "asphalt_" + std::to_string(i), .alpha_mode = i % 2 ? "BLEND" : "OPAQUE", .base_color_texture = tex}));
  }
  for (int i = 0; i < 24; ++i)
    b.add_node({.name = "n" + std::to_string(i), .mesh = add_quad(b, "m", materials[size_t(i) % materials.size()]),
                .translation = {{-330.0 + 29 * i, 0, -300.0 + 25 * i}}});
  b.write_gltf(dir / "w" / "world.gltf");
  vv::testkit::write_file(dir / "data/studio/maps/skyboxes/other.png", vv::testkit::png_bytes(64, 32, {1, 2, 3, 255}));
  auto first = bake_world_tiles(dir / "w" / "world.gltf", dir / "data", dir / "a");
  auto second = bake_world_tiles(dir / "w" / "world.gltf", dir / "data", dir / "b");
  ASSERT_TRUE(first) << first.error().detail;
  ASSERT_TRUE(second) << second.error().detail;
  EXPECT_EQ(first, second);
  const auto a = files_of(dir / "a");
  EXPECT_GT(a.size(), 12u);
  EXPECT_TRUE(a == files_of(dir / "b"));
  auto atlas = vv::load_map_atlas(dir / "a");
  ASSERT_TRUE(atlas) << atlas.error();
  EXPECT_EQ(atlas->textures.size(), 7u);  // each of 3 files opaque and blended, the zipline cable
  ASSERT_TRUE(atlas->sky);
  EXPECT_EQ(atlas->sky->width, 64u);
}

TEST(WorldTileBake, EmptyWorld) {
  TempDir dir;
  GltfBuilder b;
  b.add_node({.name = "empty"});
  b.write_gltf(dir / "world.gltf");
  auto zip = bake_world_tiles(dir / "world.gltf", dir / "data", dir / "atlas");
  ASSERT_TRUE(zip) << zip.error().detail;
  EXPECT_TRUE(tile_files(dir / "atlas").empty());
  EXPECT_EQ(fs::file_size(dir / "atlas" / "overview.vtt"), 12u + 4) << "no mesh, and the checksum";
  auto atlas = vv::load_map_atlas(dir / "atlas");
  ASSERT_TRUE(atlas) << atlas.error();
  EXPECT_TRUE(atlas->cells.empty());
  EXPECT_TRUE(atlas->overview.empty());
  EXPECT_EQ(atlas->textures.size(), 1u);
}

TEST(WorldTileBake, Failures) {
  TempDir dir;
  vv::testkit::write_world_fixture(dir / "w");
  const fs::path gltf = dir / "w" / "world.gltf";

  auto missing = bake_world_tiles(dir / "nope.gltf", dir / "data", dir / "atlas");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().detail.starts_with("Failed opening " + (dir / "nope.gltf").string() + ": "))
      << missing.error().detail;
  EXPECT_EQ(missing.error().cause, vv::AssetFailureCause::DamagedFile);

  {  // a path without a folder
    const fs::path here = fs::current_path();
    fs::current_path(dir / "w");
    auto bare = bake_world_tiles("world.gltf", dir / "data", dir / "atlas");
    fs::current_path(here);
    ASSERT_FALSE(bare);
    EXPECT_EQ(bare.error().detail, "Invalid world.gltf path");
  }

  vv::testkit::write_file(dir / "file", "x");
  auto no_dir = bake_world_tiles(gltf, dir / "data", dir / "file" / "atlas");
  ASSERT_FALSE(no_dir);
  EXPECT_TRUE(
      no_dir.error().detail.starts_with("Failed creating atlas dir " + (dir / "file" / "atlas").string() + ": "))
      << no_dir.error().detail;

  // A tile that cannot be written: the old manifest is gone, so the folder is incomplete.
  ASSERT_TRUE(bake_world_tiles(gltf, dir / "data", dir / "atlas"));
  fs::remove(dir / "atlas" / "tile_10_11.vtt");
  fs::create_directories(dir / "atlas" / "tile_10_11.vtt" / "in_the_way");
  auto blocked = bake_world_tiles(gltf, dir / "data", dir / "atlas");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().detail.starts_with("Failed finalizing tile ")) << blocked.error().detail;
  EXPECT_EQ(blocked.error().cause, vv::AssetFailureCause::DamagedFile) << "a folder in the way is no full disk";
  EXPECT_FALSE(fs::exists(dir / "atlas" / vv::kManifestFile));
  EXPECT_FALSE(vv::load_map_atlas(dir / "atlas"));

  // A buffer file shorter than its buffer ends the bake before anything is read or written.
  fs::resize_file(dir / "w" / "world.bin", 100);
  auto short_bin = bake_world_tiles(gltf, dir / "data", dir / "atlas2");
  ASSERT_FALSE(short_bin);
  EXPECT_TRUE(short_bin.error().detail.ends_with("world.bin: buffer of 992 bytes is longer than the file's 100"))
      << short_bin.error().detail;
  EXPECT_FALSE(fs::exists(dir / "atlas2"));
}

// A disk with no room, met at a tile or only at the manifest: the bake fails as a full disk (no
// damaged file) naming the data folder the atlas lies in and the bytes it still had to write there, which a bake
// of the same world elsewhere shows, each file with its 4-byte checksum; the folder stays
// incomplete and the same bake goes through once there is room.
TEST(WorldTileBake, AFullDiskNamesTheFolderAndTheBytesLeft) {
  TempDir dir;
  vv::testkit::write_world_fixture(dir / "w");
  const fs::path gltf = dir / "w" / "world.gltf";
  ASSERT_TRUE(bake_world_tiles(gltf, dir / "data", dir / "whole"));
  uint64_t all = 0, manifest = 0;
  for (const auto& e : fs::directory_iterator(dir / "whole")) {
    all += fs::file_size(e.path()) - 4;
    if (e.path().filename() == vv::kManifestFile) manifest = fs::file_size(e.path()) - 4;
  }
  struct Case {
    const char* full_at;  // the first file the disk has no room for: a tile, or the manifest
    uint64_t needed;
  } cases[] = {{"tile_", all}, {"manifest", manifest}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full_at);
    const fs::path atlas = dir / "data" / "replays" / "map_atlas" / ("atlas_" + std::string(c.full_at));
    bool full = true;
    vv::set_atomic_write_fault([&](const fs::path& t) {
      return full && t.parent_path() == atlas && t.filename().string().starts_with(c.full_at) ? ENOSPC : 0;
    });
    auto baked = bake_world_tiles(gltf, dir / "data", atlas);
    ASSERT_FALSE(baked);
    EXPECT_EQ(baked.error().cause, vv::AssetFailureCause::DiskFull) << baked.error().detail;
    EXPECT_EQ(baked.error().disk, (vv::DiskShortfall{(dir / "data").string(), c.needed}));
    EXPECT_TRUE(baked.error().detail.ends_with(": No space left on device")) << baked.error().detail;
    EXPECT_FALSE(fs::exists(atlas / vv::kManifestFile));
    full = false;
    EXPECT_TRUE(bake_world_tiles(gltf, dir / "data", atlas)) << "the room is back";
    vv::set_atomic_write_fault(nullptr);
  }
}

// The same on a disk that really fills (a small tmpfs of the test's own): no room for a tile
// file, and no room for the atlas folder itself (no inode left). The folder that cannot be made
// asks the room of the atlas beside it, which is what the bake's last atlas took.
TEST(WorldTileBake, ARealFullDiskIsNamedWithTheRoomItNeeds) {
  TempDir dir;
  vv::testkit::write_world_fixture(dir / "w");
  const fs::path gltf = dir / "w" / "world.gltf";
  {
    vv::testkit::SmallDisk disk(8 * 1024);
    NEED_SMALL_DISK(disk);
    const fs::path data = disk / "data";
    auto baked = bake_world_tiles(gltf, data, data / "replays" / "map_atlas" / "dl_x_v9_2");
    ASSERT_FALSE(baked);
    EXPECT_EQ(baked.error().cause, vv::AssetFailureCause::DiskFull) << baked.error().detail;
    ASSERT_TRUE(baked.error().disk);
    EXPECT_EQ(baked.error().disk->folder, data.string());
    EXPECT_GT(baked.error().disk->needed_bytes, 0u) << "the bytes it had left to write";
  }
  vv::testkit::SmallDisk disk(1 << 20, 8);
  NEED_SMALL_DISK(disk);
  const fs::path data = disk / "data", atlases = data / "replays" / "map_atlas";
  vv::testkit::write_file(atlases / "dl_x_v9_1" / "manifest.vttm", std::string(3000, 'm'));
  // Every inode left taken by an empty file.
  for (int i = 0; i < 64; ++i) {
    vv::testkit::write_file(disk / std::to_string(i), "");
    if (!fs::exists(disk / std::to_string(i))) break;
  }
  auto baked = bake_world_tiles(gltf, data, atlases / "dl_x_v9_2");
  ASSERT_FALSE(baked);
  EXPECT_EQ(baked.error().cause, vv::AssetFailureCause::DiskFull) << baked.error().detail;
  EXPECT_EQ(baked.error().disk, (vv::DiskShortfall{data.string(), 3000}));
}

}  // namespace world_tile_bake_test
