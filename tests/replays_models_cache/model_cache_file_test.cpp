/*
 * Checks the binary model cache: meshes are written and read back, and hand-built byte strings are
 * fed to the decoders to see how they treat damage. Such a string holds a magic, a table of
 * length-prefixed texture blobs and then the meshes, which name their texture by its index in that
 * table. The decode functions take these bytes as they are, while the functions that read from a
 * path expect a checksum at the end, so tests going through a file add one. Two formats are
 * covered, the newer with 12 floats per vertex and alpha settings, the older with 8 floats and
 * neither.
 */
#include "src/replays/models_cache/model_cache_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/core/binary_io.h"
#include "src/replays/models_cache/cache_textures.h"
#include "tests/support/alloc_counter/alloc_counter.h"
#include "tests/support/damage_kit.h"
#include "tests/support/files.h"
#include "tests/support/image_kit/image_kit.h"

namespace vv::model_cache_file_test {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testkit::TempDir;

// The text for a read that runs past the end. Both format versions must give it, wherever the
// bytes run out.
constexpr std::string_view kShort = "failed to fill whole buffer";

// Red and green change with the byte offset and wrap at 256, so at i = 40 red is 280 - 256 = 24.
// The uneven pattern makes misplaced pixels show in a comparison, while alpha is the same
// everywhere.
ModelTexture image(uint32_t w, uint32_t h, uint8_t alpha) {
  platform::RgbaImage img{w, h, std::vector<uint8_t>(size_t{w} * h * 4)};
  for (size_t i = 0; i < img.rgba.size(); i += 4) {
    img.rgba[i] = static_cast<uint8_t>(i * 7);
    img.rgba[i + 1] = static_cast<uint8_t>(i * 3);
    img.rgba[i + 2] = 200;
    img.rgba[i + 3] = alpha;
  }
  return std::make_shared<const platform::RgbaImage>(std::move(img));
}

// All 36 floats within a mesh differ, and steps of 0.25 are exact in binary, so the round trip can
// be compared with plain equality.
ModelMesh triangle_mesh(float x) {
  ModelMesh m;
  for (int v = 0; v < 3; ++v)
    for (int f = 0; f < 12; ++f) m.vertices.push_back(x + static_cast<float>(v * 12 + f) * 0.25f);
  m.indices = {0, 1, 2};
  // These values all differ from one another, so two fields swapped on the way to disk or back
  // would be noticed.
  m.base_color = {0.1f, 0.2f, 0.3f, 0.4f};
  m.metallic = 0.6f;
  m.roughness = 0.7f;
  m.alpha_cutoff = 0.33f;
  return m;
}

std::string read(const fs::path& p) { return testkit::read_file(p); }

// The span only points into the string, which must stay alive and unchanged for as long as the
// bytes are read.
std::span<const std::byte> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::byte*>(s.data()), s.size()};
}

template <class T>
T at(const std::string& s, size_t offset) {
  // The bytes are copied out because offsets in the file need not be aligned: a four-byte count
  // sits at offset 50. Neither the offset nor the size is checked here.
  T v;
  std::memcpy(&v, s.data() + offset, sizeof v);
  return v;
}

// The texture blobs of a VTMD file, in table order.
std::vector<std::string> blobs_of(const std::string& file) {
  std::vector<std::string> out;
  // Skips the eight bytes of the magic to reach the texture count.
  size_t p = 8;
  const auto t = at<uint32_t>(file, p);
  p += 4;
  for (uint32_t i = 0; i < t; ++i) {
    const auto l = at<uint32_t>(file, p);
    out.push_back(file.substr(p + 4, l));
    // An entry is a four-byte length followed by that many bytes, so the next one starts 4 + l
    // further on.
    p += 4 + l;
  }
  return out;
}

// The hex escape ends before the P, which is no hex digit, so the literal is the byte 0x89 and the
// letters PNG.
bool is_png(const std::string& blob) { return blob.starts_with("\x89PNG"); }
bool is_jpeg(const std::string& blob) { return blob.starts_with("\xFF\xD8\xFF"); }

// A hand-written VTMD0004 or VTMD0003 file, without its checksum.
struct RawMesh {
  // The index is signed in the file, and a negative one means no texture.
  int32_t texture = -1;
  uint8_t alpha_mode = 0;
  uint8_t double_sided = 0;
  uint32_t vertex_count = 0;  // floats written: vertex_count × width
  std::vector<uint32_t> indices = {};
};

// Nothing here is checked for sense: texture numbers, indices and blobs go out as given, which is
// how the tests build broken files. In the newer format a mesh without vertices and indices takes
// 24 + 1 + 4 + 1 + 4 + 4 + 4 = 42 bytes, and the tests rely on these offsets when they patch
// single fields.
std::string raw_file(std::string_view magic, const std::vector<std::string>& blobs, const std::vector<RawMesh>& meshes) {
  const bool v2 = magic == kModelCacheV2Magic;
  BinaryWriter w;
  w.raw(magic);
  w.u32(static_cast<uint32_t>(blobs.size()));
  for (const auto& b : blobs) {
    w.u32(static_cast<uint32_t>(b.size()));
    w.raw(b);
  }
  w.u32(static_cast<uint32_t>(meshes.size()));
  for (const RawMesh& m : meshes) {
    // Base colour in four floats, then metallic 0 and roughness 0.8.
    for (float f : {1.0f, 0.5f, 0.25f, 1.0f, 0.0f, 0.8f}) w.f32(f);
    if (v2) {
      w.u8(m.alpha_mode);
      w.f32(0.5f);
      w.u8(m.double_sided);
    }
    w.i32(m.texture);
    w.u32(m.vertex_count);
    // Counting up gives every float of a mesh its own value. The width must match the magic, or
    // all the fields after it would be read from the wrong place.
    for (uint32_t i = 0; i < m.vertex_count * (v2 ? 12u : 8u); ++i) w.f32(static_cast<float>(i));
    w.u32(static_cast<uint32_t>(m.indices.size()));
    for (uint32_t i : m.indices) w.u32(i);
  }
  const auto& d = w.data();
  return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

std::string png_blob() {
  // With the alpha kept, the blob is a PNG, and it decodes to 2 × 2 × 4 = 16 bytes.
  const auto b = encode_cache_texture(*image(2, 2, 10), true);
  return std::string(b.begin(), b.end());
}

TEST(ModelCacheV2, RoundTripSharesTexturesByImageAndAlphaFlag) {
  TempDir dir;
  const auto shared = image(4, 3, 128);
  std::vector<ModelMesh> meshes{triangle_mesh(0), triangle_mesh(10), triangle_mesh(20), triangle_mesh(30)};
  meshes[0].texture = shared;  // opaque: JPEG entry 0
  meshes[1].texture = shared;
  meshes[1].alpha_mode = kAlphaBlend;  // keep alpha: PNG entry 1
  meshes[1].double_sided = true;
  meshes[2].texture = shared;  // opaque again: entry 0
  meshes[3].alpha_mode = kAlphaMask;

  // The models folder does not exist yet, so the writer has to create it.
  const fs::path path = dir / "models" / "m.vtm";
  ASSERT_TRUE(write_model_cache_v2(path, meshes));
  const std::string file = read(path);
  const auto blobs = blobs_of(file);
  // Three meshes use the one image but in only two forms, with and without alpha, so the table
  // holds two entries and not three.
  ASSERT_EQ(blobs.size(), 2u);
  EXPECT_TRUE(is_jpeg(blobs[0]));
  EXPECT_TRUE(is_png(blobs[1]));

  auto back = read_model_cache_v2(path);
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->meshes.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const ModelMesh& a = meshes[i];
    const ModelMesh& b = back->meshes[i];
    EXPECT_EQ(b.vertices, a.vertices);
    EXPECT_EQ(b.indices, a.indices);
    EXPECT_EQ(b.base_color, a.base_color);
    EXPECT_EQ(b.metallic, a.metallic);
    EXPECT_EQ(b.roughness, a.roughness);
    EXPECT_EQ(b.alpha_cutoff, a.alpha_cutoff);
    EXPECT_EQ(b.alpha_mode, a.alpha_mode);
    EXPECT_EQ(b.double_sided, a.double_sided);
    // Only the presence of a texture is compared in this loop, since the objects read back are new
    // ones. Sharing and pixels are checked below.
    EXPECT_EQ(b.texture != nullptr, a.texture != nullptr);
  }
  // Two meshes naming the same table entry must get the same object back, not two decoded copies.
  EXPECT_EQ(back->meshes[0].texture, back->meshes[2].texture);
  EXPECT_NE(back->meshes[0].texture, back->meshes[1].texture);
  EXPECT_EQ(back->meshes[1].texture->rgba, shared->rgba);  // PNG is lossless
  // A JPEG does not keep exact pixels, so only its size can be compared.
  EXPECT_EQ(back->meshes[0].texture->width, 4u);
  EXPECT_EQ(back->meshes[0].texture->height, 3u);
}

TEST(ModelCacheV2, EmptyModelIsSixteenBytesAndTheChecksum) {
  TempDir dir;
  ASSERT_TRUE(write_model_cache_v2(dir / "e.vtm", {}));
  // Eight bytes of magic, a texture count of zero and a mesh count of zero. The length 16 has to
  // be given, as the string would otherwise end at the first zero byte, right after the magic.
  EXPECT_EQ(read(dir / "e.vtm"), testkit::with_checksum(std::string("VTMD0004\0\0\0\0\0\0\0\0", 16)));
  auto back = read_model_cache_v2(dir / "e.vtm");
  ASSERT_TRUE(back) << back.error();
  EXPECT_TRUE(back->meshes.empty());
}

TEST(ModelCacheV2, KeepAlphaPngOnlyBelowTwoHundredFifty) {
  struct Case {
    uint8_t alpha_mode;
    uint8_t alpha;
    bool png;
  };
  // 249 and 250 sit on either side of the limit. The opaque case shows that alpha is ignored in
  // that mode, even when it is 0.
  for (const Case& c : {Case{kAlphaBlend, 249, true}, Case{kAlphaBlend, 250, false}, Case{kAlphaMask, 0, true},
                        Case{kAlphaOpaque, 0, false}}) {
    TempDir dir;
    ModelMesh m = triangle_mesh(0);
    m.alpha_mode = c.alpha_mode;
    m.texture = image(3, 3, 255);
    // The mesh holds its image as const, so a copy is made to change one pixel in.
    auto px = std::make_shared<platform::RgbaImage>(*m.texture);
    // Pixel 4 is the centre of the 3 × 3 image, and its alpha is byte 4 × 4 + 3 = 19. The other
    // eight pixels stay at 255, so a single pixel below the limit must be enough to choose PNG.
    px->rgba[4 * 4 + 3] = c.alpha;  // one pixel in the middle
    m.texture = px;
    ASSERT_TRUE(write_model_cache_v2(dir / "a.vtm", std::vector<ModelMesh>{m}));
    const auto blobs = blobs_of(read(dir / "a.vtm"));
    ASSERT_EQ(blobs.size(), 1u);
    EXPECT_EQ(is_png(blobs[0]), c.png) << int(c.alpha_mode) << " " << int(c.alpha);
    EXPECT_EQ(is_jpeg(blobs[0]), !c.png);
    auto back = read_model_cache_v2(dir / "a.vtm");
    ASSERT_TRUE(back && back->meshes[0].texture);
    if (!c.png) {
      EXPECT_EQ(back->meshes[0].texture->rgba[4 * 4 + 3], 255);  // JPEG reads back opaque
    }
  }
}

TEST(ModelCacheV2, WriterCutsPartialVerticesAndWritesDoubleSidedAsOne) {
  TempDir dir;
  // The flag byte is 7, which must read as true. Written out again it has to become 1, whatever it
  // was before.
  const std::string hand = raw_file(kModelCacheV2Magic, {}, {RawMesh{.double_sided = 7, .vertex_count = 1}});
  auto read_back = decode_model_cache_v2(bytes_of(hand));
  ASSERT_TRUE(read_back) << read_back.error();
  EXPECT_TRUE(read_back->meshes[0].double_sided);

  ModelMesh m = read_back->meshes[0];
  m.vertices.resize(25, 9.0f);  // 2 whole vertices and one float
  ASSERT_TRUE(write_model_cache_v2(dir / "d.vtm", std::vector<ModelMesh>{m}));
  const std::string file = read(dir / "d.vtm");
  // 16 bytes of header, 16 of base colour, 8 of metallic and roughness, 1 of alpha mode and 4 of
  // cutoff put this byte at 45. The texture index follows at 46 and the vertex count at 50.
  EXPECT_EQ(at<uint8_t>(file, 16 + 16 + 8 + 1 + 4), 1);  // double-sided byte
  EXPECT_EQ(at<uint32_t>(file, 50), 2u);                 // V
  // Header 16, mesh fields 42, two vertices of 12 × 4 = 48 bytes and a checksum of 4 make 158. The
  // 25th float is left out.
  EXPECT_EQ(file.size(), 16u + 42 + 2 * 48 + 4);
  auto back = read_model_cache_v2(dir / "d.vtm");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->meshes[0].vertices.size(), 24u);
}

TEST(ModelCacheV2, ReaderGuardsAgainstDamagedFiles) {
  const std::string blob = png_blob();
  struct Case {
    const char* name;
    std::string file;
    std::string error;  // empty: reads
  };
  std::string huge_t = raw_file(kModelCacheV2Magic, {}, {});
  // Bytes 8 to 11 are the texture count, now 4,294,967,295 with no entry behind it.
  std::memcpy(huge_t.data() + 8, "\xFF\xFF\xFF\xFF", 4);
  // Decoding stops after the last mesh, so whatever follows it does no harm to the result.
  std::string trailing = raw_file(kModelCacheV2Magic, {}, {RawMesh{.vertex_count = 1}}) + "extra bytes";
  const Case cases[] = {
      {"texture count far past the end", huge_t, std::string(kShort)},
      {"shorter than the magic", "VTMD", std::string(kShort)},
      {"other magic", raw_file(kModelCacheV1Magic, {}, {}), "Invalid VTMD0004 header"},
      {"trailing bytes", trailing, ""},
  };
  for (const Case& c : cases) {
    auto r = decode_model_cache_v2(bytes_of(c.file));
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.name << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), c.error) << c.name;
    }
  }
}

TEST(ModelCacheV2, TexturesOverTheFileBudgetRefuseItBeforeAnyDecode) {
  // 2.2 MB of 30 PNGs of 4096 x 4096 once decoded to 1,920 MiB; their headers alone refuse them.
  const std::vector<uint8_t> bomb = testkit::png_header_only(4096, 4096);
  // Each image would take 4096 × 4096 × 4 bytes, which is 64 MiB. Four of them fill the 256 MiB
  // budget exactly and the fifth goes over it.
  const std::vector<std::string> blobs(30, std::string(bomb.begin(), bomb.end()));
  std::vector<RawMesh> meshes;
  for (int32_t t = 0; t < 30; ++t) meshes.push_back(RawMesh{.texture = t, .vertex_count = 3, .indices = {0, 1, 2}});
  for (std::string_view magic : {kModelCacheV2Magic, kModelCacheV1Magic}) {
    const std::string file = raw_file(magic, blobs, meshes);
    // Counting starts after the file has been built, so only the decoder's own allocations are
    // measured.
    testkit::CountAllocations count;
    std::string error;
    if (magic == kModelCacheV2Magic) {
      if (auto r = decode_model_cache_v2(bytes_of(file)); !r) error = r.error();
    } else if (auto r = decode_model_cache_v1(bytes_of(file)); !r) {
      error = r.error();
    }
    EXPECT_EQ(error, "images decode to more than 256 MiB") << magic;
    // 64 KiB is far less than one decoded image, so staying below it shows that the refusal came
    // before any pixels were made.
    EXPECT_LT(count.so_far().bytes, 64u << 10) << magic;
  }
  // The budget covers the whole table, however small each entry: three 2 x 2 images are 48 bytes.
  const std::string table = raw_file(kModelCacheV2Magic, {png_blob(), png_blob(), png_blob()}, {}).substr(8);
  // A total equal to the budget passes, and one byte less refuses it.
  for (const auto& [budget, error] : {std::pair<uint64_t, const char*>{48, ""}, {47, "images decode to more than 47 bytes"}}) {
    BinaryReader reader(bytes_of(table));
    auto read = CacheTextureTable::read(reader, budget);
    EXPECT_EQ(read ? std::string() : read.error(), error) << budget;
  }
}

TEST(ModelCacheV2, AHugeVertexCountEndsTheReadBeforeAnyReservation) {
  TempDir dir;
  std::string file = raw_file(kModelCacheV2Magic, {}, {RawMesh{}});
  // With no textures the first mesh starts at 16, and its vertex count lies 34 bytes later, at 50.
  // The count now asks for about 206 GB at 48 bytes per vertex.
  std::memcpy(file.data() + 50, "\xFF\xFF\xFF\xFF", 4);  // V
  file.resize(200, '\0');
  // The checksum is computed over the patched bytes, so it matches and the error must come from
  // the vertex data itself.
  testkit::write_file(dir / "v.vtm", testkit::with_checksum(file));
  testkit::CountAllocations count;
  auto r = read_model_cache_v2(dir / "v.vtm");
  // Taken before the assertions, so nothing they allocate is counted.
  const uint64_t bytes = count.so_far().bytes;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kShort);
  EXPECT_LT(bytes, 1u << 20);
}

TEST(ModelCacheV2, EveryCutBeforeTheEndFailsWithTheShortReadText) {
  const std::string full =
      raw_file(kModelCacheV2Magic, {png_blob()}, {RawMesh{.texture = 0, .vertex_count = 3, .indices = {0, 1, 2}}});
  ASSERT_TRUE(decode_model_cache_v2(bytes_of(full)));
  // Each length from 0 to one byte short is tried. Even a cut inside the magic must give the
  // short-read text and not the one for a wrong header.
  for (size_t n = 0; n < full.size(); ++n) {
    auto r = decode_model_cache_v2(bytes_of(full.substr(0, n)));
    ASSERT_FALSE(r) << n;
    EXPECT_EQ(r.error(), kShort) << n;
  }
}

TEST(ModelCacheV2, TextureIndicesAndTrianglesOutOfRangeAreDropped) {
  const std::string blob = png_blob();
  // The first mesh's 11 indices are the triangles (0, 1, 2), (0, 1, 3) and (2, 1, 0) with two left
  // over. Index 3 is not below the vertex count of 3, so the second triangle goes, and the
  // incomplete last one goes too.
  const std::string file = raw_file(kModelCacheV2Magic, {blob, "not an image", blob},
                                    {RawMesh{.texture = 5, .vertex_count = 3, .indices = {0, 1, 2, 0, 1, 3, 2, 1, 0, 1, 2}},
                                     RawMesh{.texture = 1}, RawMesh{.texture = 2}, RawMesh{.texture = 2},
                                     RawMesh{.texture = -7}});
  auto r = decode_model_cache_v2(bytes_of(file));
  ASSERT_TRUE(r) << r.error();
  // A texture that is out of range or cannot be decoded costs the mesh only its texture, never the
  // mesh itself.
  ASSERT_EQ(r->meshes.size(), 5u);
  EXPECT_EQ(r->meshes[0].texture, nullptr);
  EXPECT_EQ(r->meshes[0].indices, (std::vector<uint32_t>{0, 1, 2, 2, 1, 0}));
  EXPECT_EQ(r->meshes[1].texture, nullptr);  // does not decode
  ASSERT_NE(r->meshes[2].texture, nullptr);
  EXPECT_EQ(r->meshes[2].texture, r->meshes[3].texture);
  EXPECT_EQ(r->meshes[4].texture, nullptr);
}

TEST(ModelCacheV2, WritesLeaveNoTemporaryFileAndKeepTheirTexts) {
  TempDir dir;
  const fs::path target = dir / "npc_trooper_amber_v2.vtm";
  ASSERT_TRUE(write_model_cache_v2(target, std::vector<ModelMesh>{triangle_mesh(0)}));
  ASSERT_TRUE(write_model_cache_v2(target, {}));  // replaces the old file
  EXPECT_EQ(read(target).size(), 16u + 4);

  // Rename over a folder fails; the folder and no temporary file remain.
  fs::create_directories(dir / "taken.vtm" / "inside");
  auto renamed = write_model_cache_v2(dir / "taken.vtm", {});
  ASSERT_FALSE(renamed);
  EXPECT_THAT(renamed.error(), StartsWith("Failed finalizing model cache: "));

  // The temporary name of a 250-byte file name is too long to create.
  auto tmp = write_model_cache_v2(dir / (std::string(246, 'n') + ".vtm"), {});
  ASSERT_FALSE(tmp);
  EXPECT_THAT(tmp.error(), StartsWith("Failed creating model cache tmp: "));

  // A plain file stands where the parent folder would have to be, so the folder cannot be created.
  testkit::write_file(dir / "file", "x");
  auto mkdir = write_model_cache_v2(dir / "file" / "m.vtm", {});
  ASSERT_FALSE(mkdir);
  EXPECT_THAT(mkdir.error(), StartsWith("Failed creating model cache dir: "));

  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  // A directory listing comes in no fixed order, so the names are sorted before they are compared.
  // Leftovers of the failed writes above would appear here as extra names.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"file", "npc_trooper_amber_v2.vtm", "taken.vtm"}));

  auto missing = read_model_cache_v2(dir / "none.vtm");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error(), StartsWith("Failed opening model cache " + (dir / "none.vtm").string() + ": "));
}

TEST(ModelCacheV1, ReadsHandWrittenFiles) {
  TempDir dir;
  const std::string blob = png_blob();
  struct Case {
    const char* name;
    std::string file;
    size_t meshes;
  };
  const Case cases[] = {
      {"no meshes", raw_file(kModelCacheV1Magic, {}, {}), 0},
      {"index 3 of 3 textures",
       raw_file(kModelCacheV1Magic, {blob, blob, blob}, {RawMesh{.texture = 3, .vertex_count = 2, .indices = {0, 1, 2}}}),
       1},
  };
  for (const Case& c : cases) {
    testkit::write_file(dir / "hero_7_v1.vtm", testkit::with_checksum(c.file));
    auto r = read_model_cache_v1(dir / "hero_7_v1.vtm");
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    ASSERT_EQ(r->meshes.size(), c.meshes) << c.name;
    // The vertex count of 2 gives 2 × 8 = 16 floats. For the file without meshes this loop does
    // nothing, and the count above is the whole check.
    for (const ModelMeshV1& m : r->meshes) {
      EXPECT_EQ(m.texture, nullptr);
      EXPECT_EQ(m.vertices.size(), 16u);
      EXPECT_TRUE(m.indices.empty());  // index 2 is not below V = 2
    }
  }

  const std::string textured =
      raw_file(kModelCacheV1Magic, {blob}, {RawMesh{.texture = 0, .vertex_count = 3, .indices = {0, 1, 2, 1}}});
  auto t = decode_model_cache_v1(bytes_of(textured));
  ASSERT_TRUE(t) << t.error();
  ASSERT_NE(t->meshes[0].texture, nullptr);
  EXPECT_EQ(t->meshes[0].texture->width, 2u);
  EXPECT_EQ(t->meshes[0].second_texture, nullptr);
  // The fourth index starts a triangle that is never finished, so it is dropped.
  EXPECT_EQ(t->meshes[0].indices, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(t->meshes[0].base_color, (std::array<float, 4>{1.0f, 0.5f, 0.25f, 1.0f}));
  EXPECT_EQ(t->meshes[0].roughness, 0.8f);

  // The magic is whole but belongs to the other format, which is a header error and not a short
  // read.
  auto wrong = decode_model_cache_v1(bytes_of(raw_file(kModelCacheV2Magic, {}, {})));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "Invalid VTM v1 header");
  // Two bytes less cut the last index in half. The read must fail although that index would have
  // been dropped anyway.
  std::string cut = textured.substr(0, textured.size() - 2);
  auto short_read = decode_model_cache_v1(bytes_of(cut));
  ASSERT_FALSE(short_read);
  EXPECT_EQ(short_read.error(), kShort);
}

}  // namespace vv::model_cache_file_test
