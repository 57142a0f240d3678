// The atlas file formats: round trips, damaged files, the props limit, the tile grid, the
// map-name rule and the write procedure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "src/core/binary_io.h"
#include "src/replays/map_tiles/atlas_folder.h"
#include "src/replays/map_tiles/map_manifest.h"
#include "src/replays/map_tiles/tile_layer.h"
#include "src/replays/map_tiles/world_props_file.h"
#include "tests/support/alloc_counter/alloc_counter.h"
#include "tests/support/damage_kit.h"
#include "tests/support/files.h"
#include "tests/support/map_atlas_tool/atlas_fixture.h"

namespace vv {
namespace atlas_files_test {

namespace fs = std::filesystem;

// Copies the bytes, so the result stays valid after the writer it came from is gone.
std::string str(const std::vector<std::byte>& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }
// Only a view of the string: the string has to outlive the span. A temporary lasts until the end
// of the full expression, long enough for a parse call.
std::span<const std::byte> span_of(const std::string& s) {
  return {reinterpret_cast<const std::byte*>(s.data()), s.size()};
}

// A mesh record's fixed part with the given texture, then V vertices and the indices.
void put_mesh(BinaryWriter& w, uint32_t vertex_count, const std::vector<uint32_t>& indices,
              bool vertices_present = true) {
  // The fixed part adds up to 35 bytes: 24 for these six floats, 1 and 4 for the next two values,
  // 2 for the two single bytes and 4 for the texture. The offsets used in the tests below rest on
  // this sum.
  for (int i = 0; i < 6; ++i) w.f32(0.5f);
  w.u8(0);
  w.f32(0.5f);
  w.u8(0);
  w.u8(0);
  w.i32(-1);
  // The count is written even when the vertices are left out, which lets a record claim far more
  // than it holds.
  w.u32(vertex_count);
  if (vertices_present)
    for (uint32_t i = 0; i < vertex_count * kMapVertexFloats; ++i) w.f32(float(i));
  w.u32(static_cast<uint32_t>(indices.size()));
  for (uint32_t i : indices) w.u32(i);
}

TEST(AtlasFiles, TileLayerRoundTrip) {
  testkit::TempDir dir;
  MapMesh plain = testkit::fan_mesh(5, std::nullopt);
  MapMesh textured = testkit::fan_mesh(3, 7);
  textured.alpha_mode = 2;
  textured.alpha_cutoff = 0.125f;
  textured.double_sided = true;
  textured.surface_class = 3;
  // The folder "deep" does not exist yet, so the writer has to create it.
  const fs::path path = dir / "deep" / "tile_3_11.vtt";
  ASSERT_TRUE(write_tile_layer(path, std::vector<MapMesh>{plain, textured}));
  auto back = read_tile_layer(path);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, (std::vector<MapMesh>{plain, textured}));
  const std::string bytes = testkit::read_file(path);
  int32_t stored_texture;
  // Skips the 12 bytes of magic and count, then goes to the last 4 of the record's 35 fixed bytes,
  // offset 43. The copy through memcpy is needed because that offset is not aligned for an
  // int32_t.
  std::memcpy(&stored_texture, bytes.data() + 12 + 35 - 4, 4);
  EXPECT_EQ(stored_texture, -1) << "no texture is stored as -1";

  // An empty layer is 12 bytes and its 4-byte checksum; writing over a layer replaces it.
  ASSERT_TRUE(write_tile_layer(path, {}));
  EXPECT_EQ(fs::file_size(path), 12u + 4);
  ASSERT_TRUE(read_tile_layer(path));
  EXPECT_TRUE(read_tile_layer(path)->empty());

  // A trailing partial vertex is not written.
  plain.vertices.resize(plain.vertices.size() + 5);
  ASSERT_TRUE(write_tile_layer(path, std::vector<MapMesh>{plain}));
  EXPECT_EQ(read_tile_layer(path)->at(0).vertices.size(), 5 * kMapVertexFloats);
}

TEST(AtlasFiles, ManifestAndWorldPropsRoundTrip) {
  const std::vector<TileCell> cells = {{0, 0}, {11, 11}, {3, 4}};
  // The empty texture in the middle has to keep its place, or the one after it would move from
  // index 2 to 1.
  const std::vector<std::vector<uint8_t>> textures = {{1, 2, 3}, {}, {9}};
  const std::vector<uint8_t> sky = {0xFF, 0xD8, 0xFF, 0};
  const std::vector<std::byte> manifest = encode_map_manifest(cells, textures, sky);
  auto m = parse_map_manifest(manifest);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ((std::array{m->min_x, m->max_x, m->min_z, m->max_z}), (std::array{-380.0f, 380.0f, -360.0f, 360.0f}));
  EXPECT_EQ(m->grid_x, 12);
  EXPECT_EQ(m->grid_z, 12);
  EXPECT_EQ(m->cells, cells);
  EXPECT_EQ(std::vector<uint8_t>(m->sky.begin(), m->sky.end()), sky);
  ASSERT_EQ(m->textures.size(), 3u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(std::vector<uint8_t>(m->textures[i].begin(), m->textures[i].end()), textures[i]);
  // A manifest without a sky is valid and reads back as an empty one, not as an error.
  auto no_sky = parse_map_manifest(encode_map_manifest(cells, textures, {}));
  ASSERT_TRUE(no_sky);
  EXPECT_TRUE(no_sky->sky.empty());

  testkit::TempDir dir;
  std::vector<WorldProp> props;
  for (uint8_t kind = 0; kind < 4; ++kind)
    props.push_back(WorldProp{{1.0f * kind, -2.5f, 3.0f}, 45.0f * kind, 0.5f + kind, kind, 10.0f + kind, 180.0f});
  ASSERT_TRUE(write_world_props(dir / "world_props.vtp", props));
  // A prop takes 29 bytes, one for the kind and 28 for seven floats. With 12 bytes of header and 4
  // of checksum, four props make 132.
  EXPECT_EQ(fs::file_size(dir / "world_props.vtp"), 12u + 4 * 29 + 4);
  auto back = read_world_props(dir / "world_props.vtp");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, props);
}

enum class Format { Tile, Manifest, Props };

// Brings the three parsers to one shape for the table of cases: the error text, or the number of
// meshes, textures or props read.
Result<size_t> parse(Format f, const std::string& bytes) {
  switch (f) {
    case Format::Tile: {
      auto r = parse_tile_layer(span_of(bytes));
      if (!r) return fail(r.error());
      return r->size();
    }
    case Format::Manifest: {
      auto r = parse_map_manifest(span_of(bytes));
      if (!r) return fail(r.error());
      return r->textures.size();
    }
    case Format::Props: {
      auto r = parse_world_props(span_of(bytes));
      if (!r) return fail(r.error());
      return r->size();
    }
  }
  return 0;
}

// The claimed count and the number of records are separate, so a file can promise more or fewer
// meshes than follow. No checksum is added, as the parse functions work on the content without
// one.
std::string tile_with(uint32_t count, int records, uint32_t vertex_count = 1) {
  BinaryWriter w;
  w.magic("VTTL0005");
  w.u32(count);
  for (int i = 0; i < records; ++i) put_mesh(w, vertex_count, {0, 0, 0});
  return str(w.data());
}

// Writes one record of 29 bytes for each kind given, whatever count the header claims.
std::string props_with(uint32_t count, const std::vector<uint8_t>& kinds) {
  BinaryWriter w;
  w.magic("VTWP0003");
  w.u32(count);
  for (uint8_t k : kinds) {
    w.u8(k);
    for (int i = 0; i < 7; ++i) w.f32(1.0f);
  }
  return str(w.data());
}

// A manifest whose texture table claims `count` textures, the first of `length` bytes.
std::string manifest_claiming_textures(uint32_t count, uint32_t length) {
  std::string m = str(encode_map_manifest({}, {}, {}));
  // In a manifest without textures the last four bytes are the texture count. Cutting them off
  // lets the claimed count take their place, followed by the length of the first texture.
  m.resize(m.size() - 4);
  BinaryWriter w;
  w.u32(count);
  w.u32(length);
  return m + str(w.data());
}

TEST(AtlasFiles, DamagedFiles) {
  struct Case {
    const char* name;
    Format format;
    std::string bytes;
    std::string error;
  };
  // Starts from a header that promises one mesh and holds none; the record added next claims the
  // largest possible vertex count and carries no vertices.
  std::string huge_vertices = tile_with(1, 0);
  {
    BinaryWriter w;
    put_mesh(w, 0xFFFFFFFFu, {}, false);
    huge_vertices += str(w.data());
  }
  // A magic is judged once all its eight bytes are there, so a shorter file is reported as cut off
  // rather than as the wrong format. A right prefix with another number is refused too. Cut files
  // share one error text wherever they end; the tile cut in a vertex stops 20 bytes into its only
  // one. Prop kinds go from 0 to 3, so 4 is the first bad one.
  const Case cases[] = {
      {"tile magic", Format::Tile, "VTTL0003" + std::string(4, '\0'), "Invalid replay tile magic header"},
      {"tile shorter than magic", Format::Tile, "VTTL", "failed to fill whole buffer"},
      {"tile count 3, 2 records", Format::Tile, tile_with(3, 2), "failed to fill whole buffer"},
      {"tile huge vertex count", Format::Tile, huge_vertices, "failed to fill whole buffer"},
      {"tile cut in a vertex", Format::Tile, tile_with(1, 1).substr(0, 12 + 35 + 4 + 20),
       "failed to fill whole buffer"},
      {"manifest magic", Format::Manifest, "VTTL0005" + std::string(40, '\0'), "Invalid replay manifest header"},
      {"manifest shorter than magic", Format::Manifest, "VTT", "failed to fill whole buffer"},
      {"manifest huge texture count", Format::Manifest, manifest_claiming_textures(0xFFFFFFFFu, 1),
       "failed to fill whole buffer"},
      {"manifest texture past the end", Format::Manifest, manifest_claiming_textures(1, 10) + std::string(3, 'x'),
       "failed to fill whole buffer"},
      {"props magic", Format::Props, props_with(0, {}).replace(4, 4, "0001"), "Invalid world props magic"},
      {"props shorter than magic", Format::Props, "VTW", "failed to fill whole buffer"},
      {"props count 3, 2 records", Format::Props, props_with(3, {0, 1}), "failed to fill whole buffer"},
      {"props kind 4", Format::Props, props_with(3, {0, 4, 1}), "Bad prop kind"},
  };
  for (const Case& c : cases) {
    auto r = parse(c.format, c.bytes);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
  // Bytes after the last record are ignored.
  EXPECT_EQ(parse(Format::Tile, tile_with(2, 3)), 2u);
}

TEST(AtlasFiles, HugeVertexCountAllocatesNothingBig) {
  testkit::TempDir dir;
  std::string file = tile_with(1, 0);
  BinaryWriter w;
  put_mesh(w, 0xFFFFFFFFu, {}, false);
  file += str(w.data());
  // Pads the file with zeros to 100 bytes, still far too few for the claimed vertices.
  file.resize(100, '\0');
  // The checksum has to be right, or the file could be refused before its vertex count is ever
  // looked at.
  testkit::write_file(dir / "tile_0_0.vtt", testkit::with_checksum(file));
  testkit::AllocationCount used;
  {
    testkit::CountAllocations counting;
    auto r = read_tile_layer(dir / "tile_0_0.vtt");
    // Read before the assertions, so that whatever they allocate is not counted.
    used = counting.so_far();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "failed to fill whole buffer");
  }
  // Reserving room for the claimed vertices would take over 16 GiB even at one float each. The
  // limit of 1 MiB leaves space for the path, the file's bytes and the error text, so a failure
  // here means that the count was believed before the data was checked.
  EXPECT_LT(used.bytes, uint64_t{1} << 20);
}

TEST(AtlasFiles, IndicesOutsideTheMeshAreDropped) {
  BinaryWriter w;
  w.magic("VTTL0005");
  w.u32(1);
  // Three vertices: the second triangle names vertex 3, the last two indices are no triangle.
  put_mesh(w, 3, {0, 1, 2, 2, 3, 0, 1, 2, 0, 0xFFFFFFFFu, 1, 2, 0, 1});
  auto r = parse_tile_layer(w.data());
  ASSERT_TRUE(r) << r.error();
  // Indices are dropped by whole triangles: (0,1,2) stays, (2,3,0) goes, (1,2,0) stays, the one
  // with 0xFFFFFFFF goes, and the 0 and 1 left over are no triangle. Removing single indices
  // instead would shift the rest and join corners of different triangles.
  EXPECT_EQ(r->at(0).indices, (std::vector<uint32_t>{0, 1, 2, 1, 2, 0}));
}

TEST(AtlasFiles, WorldPropsStopAt20000) {
  std::vector<uint8_t> kinds(25000, 2);
  auto r = parse_world_props(span_of(props_with(25000, kinds)));
  ASSERT_TRUE(r) << r.error();
  // Going over the limit is no error: the first 20,000 props are kept and the other 5,000 left
  // out.
  EXPECT_EQ(r->size(), 20000u);
  // Records past the 20,000th are not read, so they need not be there.
  kinds.resize(20000);
  EXPECT_EQ(parse(Format::Props, props_with(25000, kinds)), 20000u);
}

// The number of meshes has no limit such as the props have. With no vertices every triangle is
// dropped, but the empty meshes still count.
TEST(AtlasFiles, LayersOf5000MeshesReadWhole) { EXPECT_EQ(parse(Format::Tile, tile_with(5000, 5000, 0)), 5000u); }

TEST(AtlasFiles, TileCellOf) {
  struct Case {
    float x, z;
    TileCell cell;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The grid is 12 by 12 over x -380 .. 380 and z -360 .. 360, so a cell is about 63.33 by 60.
  // -316.67 is just short of the first column border and -316.66 just past it; likewise -300.01
  // and -299.99 for the rows. The far edge would be index 12 and is held at 11, as are points
  // beyond the map, and a NaN x ends in the last column.
  const Case cases[] = {
      {380.0f, 360.0f, {11, 11}}, {379.99f, 0.0f, {11, 6}},     {-400.0f, -400.0f, {0, 0}},   {0.0f, 0.0f, {6, 6}},
      {nan, 0.0f, {11, 6}},       {-316.67f, -300.01f, {0, 0}}, {-316.66f, -299.99f, {1, 1}}, {1e9f, -1e9f, {11, 0}},
  };
  for (const Case& c : cases) {
    const TileCell got = tile_cell_of(c.x, c.z);
    EXPECT_EQ(got, c.cell) << c.x << ", " << c.z << " -> " << int(got.col) << ", " << int(got.row);
  }
}

TEST(AtlasFiles, MapNamesAndFolder) {
  for (std::string_view ok : {"dl_midtown", "m1", "A-b_9", "x"}) EXPECT_TRUE(is_valid_map_name(ok)) << ok;
  // One character over the limit of 64. It needs a variable of its own because the list below
  // holds views, which do not keep a string alive.
  const std::string long_name(65, 'a');
  for (std::string_view bad :
       std::vector<std::string_view>{"", "../m1", "a/b", "a\\b", "a b", "m\xC3\xA9", "a.b", long_name})
    EXPECT_FALSE(is_valid_map_name(bad)) << bad;
  EXPECT_TRUE(is_valid_map_name(std::string(64, 'a')));

  // An empty map name stands for dl_midtown, in the key and in the folder path alike.
  EXPECT_EQ(map_atlas_key(""), "dl_midtown");
  EXPECT_EQ(map_atlas_key("dl_midtown"), "dl_midtown");
  // The two bytes of the accented letter give a single '_'. No dot or slash is left, so the key
  // cannot lead out of the atlas folder.
  EXPECT_EQ(map_atlas_key("../a b\xC3\xA9"), "___a_b_") << "one '_' per character";
  EXPECT_EQ(map_atlas_dir("/d", ""), fs::path("/d/replays/map_atlas/dl_midtown_v9"));
  EXPECT_EQ(map_atlas_dir("/d", "dl_midtown", "5921-0123456789abcdef"),
            fs::path("/d/replays/map_atlas/dl_midtown_v9_5921-0123456789abcdef"));
  EXPECT_EQ(tile_layer_path("/a", 3, 11), fs::path("/a/tile_3_11.vtt"));
  // Columns and rows go from 0 to 11, so 12 is the first without a path.
  EXPECT_FALSE(tile_layer_path("/a", 12, 0));
  EXPECT_FALSE(tile_layer_path("/a", 0, 255));
}

TEST(AtlasFiles, FailedRenameKeepsTheOldStateAndNoTemporaryFile) {
  struct Case {
    const char* file;
    // The tile and manifest writers return an error with a detail text, the props writer a plain
    // text; the lambdas turn them into the same Status so one loop can check all three.
    std::function<Status(const fs::path&)> write;
    std::string error_start;
  };
  const std::vector<uint8_t> texture = {1};
  const Case cases[] = {
      {"tile_1_1.vtt",
       [](const fs::path& p) -> Status {
         if (auto ok = write_tile_layer(p, testkit::fixture_overview()); !ok) return fail(ok.error().detail);
         return {};
       },
       "Failed finalizing tile "},
      {"manifest.vttm",
       [&](const fs::path& p) -> Status {
         if (auto ok = write_map_manifest(p, std::vector<TileCell>{{1, 1}}, {&texture, 1}, {}); !ok)
           return fail(ok.error().detail);
         return {};
       },
       "Failed finalizing manifest: "},
      {"world_props.vtp", [](const fs::path& p) { return write_world_props(p, testkit::fixture_world_props()); },
       "Failed writing world props "},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    const fs::path target = dir / c.file;
    // Writing a file inside the target makes the target a folder that is not empty. A file cannot
    // be renamed over it, so the write fails at its very last step, when the temporary file
    // already exists.
    testkit::write_file(target / "keep", "old");
    auto st = c.write(target);
    ASSERT_FALSE(st) << c.file;
    // Only the start is compared, as the rest can come from the operating system and differ
    // between platforms.
    EXPECT_TRUE(st.error().starts_with(c.error_start)) << st.error();
    if (std::string_view(c.file) == "tile_1_1.vtt") {
      EXPECT_NE(st.error().find(target.string()), std::string::npos) << st.error();
    }
    EXPECT_EQ(testkit::read_file(target / "keep"), "old");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    // The one entry is the target folder itself; a temporary file left beside it would make two.
    EXPECT_EQ(entries, 1u) << c.file << ": no temporary file is left";
  }
}

TEST(AtlasFiles, WriteErrorTexts) {
  testkit::TempDir dir;
  testkit::write_file(dir / "file", "");
  // The parent is a regular file, so no folder can be made there and the write stops before any
  // tile data is written.
  auto no_dir = write_tile_layer(dir / "file" / "tile_0_0.vtt", {});
  ASSERT_FALSE(no_dir);
  EXPECT_TRUE(no_dir.error().detail.starts_with("Failed creating tile dir: ")) << no_dir.error().detail;
  // With the same kind of path the manifest writer fails at its temporary file, not at a folder.
  auto manifest = write_map_manifest(dir / "file" / "manifest.vttm", {}, {}, {});
  ASSERT_FALSE(manifest);
  EXPECT_TRUE(manifest.error().detail.starts_with("Failed creating manifest tmp: ")) << manifest.error().detail;
  // One more than the 12 * 12 = 144 cells of the grid. The folder is writable, so the count alone
  // causes this error.
  const std::vector<TileCell> too_many(145);
  EXPECT_EQ(write_map_manifest(dir / "manifest.vttm", too_many, {}, {}).error().detail, "Too many tile cells: 145");
}

}  // namespace atlas_files_test
}  // namespace vv
