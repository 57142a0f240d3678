// The chunk GLB writer, read back by a small GLB reader of the test's own: container layout,
// view and accessor order, texture sharing, the material rules and the size refusal.
#include "src/studio/stage/chunk_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "tests/support/files.h"

namespace chunk_writer_test {

using namespace vv::studio;
using vv::testkit::TempDir;
using nlohmann::json;

// Puts four bytes together with the lowest first, whatever the byte order of the host. Each byte
// is widened before its shift, so the top one does not run into a sign bit. Nothing checks the
// range: at + 3 must lie inside the vector.
uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// The JSON is held twice. json_text keeps the exact bytes, padding spaces included, for tests that
// pin key order or number spelling; doc is the parsed form, for tests that look up single values.
struct Glb {
  uint32_t total = 0;
  std::string json_text;
  json doc;
  std::vector<uint8_t> bin;  // empty without a BIN chunk
};

// Reads the container by its published layout.
Glb read_glb(const std::vector<uint8_t>& b) {
  Glb g;
  // Twenty bytes are the least a file can have: a 12-byte header plus the length and type of the
  // JSON chunk. The checks here are EXPECT because ASSERT works only in functions that return
  // void, so reading goes on after a failed one.
  EXPECT_GE(b.size(), 20u);
  EXPECT_EQ(u32_at(b, 0), 0x46546C67u);
  EXPECT_EQ(u32_at(b, 4), 2u);
  g.total = u32_at(b, 8);
  EXPECT_EQ(g.total, b.size());
  // This is the length of the JSON text with its padding. The text starts at byte 20, so the next
  // chunk starts at 20 + j, which stays aligned only while j is a multiple of four.
  const uint32_t j = u32_at(b, 12);
  EXPECT_EQ(j % 4, 0u);
  EXPECT_EQ(u32_at(b, 16), 0x4E4F534Au);
  g.json_text.assign(reinterpret_cast<const char*>(b.data()) + 20, j);
  g.doc = json::parse(g.json_text);
  // Bytes past the JSON mean a second chunk: its length is at 20 + j, its type at 24 + j and its
  // data from 28 + j. The size check below also rules out stray bytes after it.
  if (b.size() > 20 + j) {
    const uint32_t n = u32_at(b, 20 + j);
    EXPECT_EQ(u32_at(b, 24 + j), 0x004E4942u);
    EXPECT_EQ(b.size(), 28u + j + n);
    g.bin.assign(b.begin() + 28 + j, b.end());
  }
  return g;
}

// Runs the writer and reads its output back, so each test that uses it also checks the container.
// The error text is evaluated only when the check fails, since a good result has no error to read.
Glb build(const std::vector<ChunkMesh>& meshes, const std::optional<vv::json::JsonValue>& extras = std::nullopt) {
  auto bytes = build_chunk_glb(meshes, extras);
  EXPECT_TRUE(bytes.has_value()) << bytes.error();
  return read_glb(*bytes);
}

// Each vertex is eight floats: position, normal, texture coordinates. The three corners lie in the
// plane y = 0 with normals up. Other tests rely on the size this gives in the binary chunk, 108
// bytes per mesh.
ChunkMesh triangle(std::string name = "m") {
  ChunkMesh m;
  m.name = std::move(name);
  m.vertices = {{0, 0, 0, 0, 1, 0, 0, 0}, {1, 0, 0, 0, 1, 0, 1, 0}, {0, 0, 1, 0, 1, 0, 0, 1}};
  m.indices = {0, 1, 2};
  return m;
}

ChunkTextureSlot slot(std::string key, std::vector<uint8_t> bytes, std::string mime = "image/png") {
  return {std::move(key), ChunkImage{std::move(bytes), std::move(mime)}};
}

TEST(ChunkWriter, EmptyListGivesTheHeaderAndTheJsonChunkAlone) {
  // A mesh that lacks either indices or vertices is left out whole, with its material and node, so
  // the second list must give the same text as the empty one.
  ChunkMesh no_indices = triangle();
  no_indices.indices.clear();
  ChunkMesh no_vertices = triangle();
  no_vertices.vertices.clear();
  for (const auto& meshes : {std::vector<ChunkMesh>{}, std::vector<ChunkMesh>{no_indices, no_vertices}}) {
    const Glb g = build(meshes);
    EXPECT_EQ(g.total, 20 + g.json_text.size());
    EXPECT_TRUE(g.bin.empty());
    // The trailing spaces are padding to a multiple of four and are cut off before the comparison.
    EXPECT_EQ(g.json_text.substr(0, g.json_text.find_last_not_of(' ') + 1),
              R"({"asset":{"generator":"veltrane-live","version":"2.0"},"nodes":[],"scene":0,"scenes":[{"nodes":[]}]})");
  }
  // The extras belong to the scene, not to the document root. Their keys are given here in another
  // order than in the expected text, which does not matter to a comparison of parsed objects.
  const auto extras = vv::json::JsonValue::object({{"triangle_count", vv::json::JsonValue::from_unsigned(0)},
                                                   {"decimated", vv::json::JsonValue::from_bool(false)}});
  EXPECT_EQ(build({}, extras).doc["scenes"][0]["extras"], json::parse(R"({"decimated":false,"triangle_count":0})"));
}

// Pins the whole JSON text, so a change in key order, number format or default material shows up
// here. Only the position accessor carries min and max.
TEST(ChunkWriter, OneMeshIsWrittenByteForByte) {
  const Glb g = build({triangle("floor")});
  const std::string want =
      R"({"accessors":[{"bufferView":0,"componentType":5126,"count":3,"max":[1.0,0.0,1.0],"min":[0.0,0.0,0.0],"type":"VEC3"},)"
      R"({"bufferView":1,"componentType":5126,"count":3,"type":"VEC3"},)"
      R"({"bufferView":2,"componentType":5126,"count":3,"type":"VEC2"},)"
      R"({"bufferView":3,"componentType":5125,"count":3,"type":"SCALAR"}],)"
      R"("asset":{"generator":"veltrane-live","version":"2.0"},)"
      R"("bufferViews":[{"buffer":0,"byteLength":36,"byteOffset":0,"target":34962},)"
      R"({"buffer":0,"byteLength":36,"byteOffset":36,"target":34962},)"
      R"({"buffer":0,"byteLength":24,"byteOffset":72,"target":34962},)"
      R"({"buffer":0,"byteLength":12,"byteOffset":96,"target":34963}],)"
      R"("buffers":[{"byteLength":108}],)"
      R"("materials":[{"alphaMode":"OPAQUE","doubleSided":false,"name":"floor","pbrMetallicRoughness":)"
      R"({"baseColorFactor":[1.0,1.0,1.0,1.0],"metallicFactor":0.0,"roughnessFactor":1.0}}],)"
      R"("meshes":[{"name":"floor","primitives":[{"attributes":{"NORMAL":1,"POSITION":0,"TEXCOORD_0":2},"indices":3,"material":0}]}],)"
      R"("nodes":[{"mesh":0,"name":"floor"}],"scene":0,"scenes":[{"nodes":[0]}]})";
  EXPECT_EQ(g.json_text.substr(0, g.json_text.find_last_not_of(' ') + 1), want);
  // The interleaved vertices are split into one block per attribute: 36 bytes of positions, 36 of
  // normals, 24 of texture coordinates, then 12 of indices. That gives the offsets 0, 36, 72 and
  // 96 in the text above.
  ASSERT_EQ(g.bin.size(), 108u);
  float x = 0;
  std::memcpy(&x, g.bin.data() + 12, 4);  // second vertex's x
  EXPECT_EQ(x, 1.0f);
  EXPECT_EQ(u32_at(g.bin, 96 + 8), 2u);  // third index
}

TEST(ChunkWriter, TexturesAreSharedByKeyAndImagesPadded) {
  ChunkMesh a = triangle("a"), b = triangle("b");
  a.base_color_texture = slot("floor.png_true", {1, 2, 3, 4, 5}, "image/jpeg");
  a.normal_texture = slot("floor.png_nm_jpg", {9, 9, 9, 9, 9, 9});
  b.base_color_texture = slot("floor.png_true", {7, 7, 7, 7, 7, 7, 7, 7});  // not written: the key is known
  b.emissive_texture.key = "glow.png_em_png";                               // a key alone yields nothing
  // Buffer views are numbered as they are written: 0 to 3 for the geometry of the first mesh, 4
  // and 5 for its two images, and the last four for the second mesh, which brings no new image.
  const Glb g = build({a, b});
  ASSERT_EQ(g.doc["textures"].size(), 2u);
  ASSERT_EQ(g.doc["images"].size(), 2u);
  EXPECT_EQ(g.doc["images"][0], json::parse(R"({"bufferView":4,"mimeType":"image/jpeg"})"));
  EXPECT_EQ(g.doc["textures"][1], json::parse(R"({"sampler":0,"source":1})"));
  EXPECT_EQ(g.doc["samplers"], json::parse(R"([{"magFilter":9729,"minFilter":9987,"wrapS":10497,"wrapT":10497}])"));
  EXPECT_EQ(g.doc["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"], json::parse(R"({"index":0})"));
  EXPECT_EQ(g.doc["materials"][0]["normalTexture"], json::parse(R"({"index":1})"));
  EXPECT_EQ(g.doc["materials"][1]["pbrMetallicRoughness"]["baseColorTexture"], json::parse(R"({"index":0})"));
  EXPECT_FALSE(g.doc["materials"][1].contains("emissiveTexture"));
  EXPECT_EQ(g.doc["bufferViews"].size(), 4u + 2u + 4u);
  const auto& image_view = g.doc["bufferViews"][4];
  // A target marks vertex or index data; an image view must go without one.
  EXPECT_FALSE(image_view.contains("target"));
  EXPECT_EQ(image_view["byteLength"], 5);
  EXPECT_EQ(image_view["byteOffset"], 108);
  EXPECT_EQ(g.doc["bufferViews"][5]["byteOffset"], 116);  // 113 padded to 116
  for (size_t i = 113; i < 116; ++i) EXPECT_EQ(g.bin[i], 0) << i;
  EXPECT_EQ(g.bin.size() % 4, 0u);
  // The buffer length counts the padding as well: the six bytes of the second image start at 116
  // and end at 122, so the next view can start only at 124.
  EXPECT_EQ(g.doc["buffers"][0]["byteLength"], g.bin.size());
  // Two meshes with equal materials stay two of each.
  EXPECT_EQ(g.doc["meshes"].size(), 2u);
  EXPECT_EQ(g.doc["nodes"].size(), 2u);
  EXPECT_EQ(g.doc["materials"].size(), 2u);
}

TEST(ChunkWriter, ColoursAndMaterialRules) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ChunkMesh colored = triangle("colored");
  // Colours become bytes: 0.5 x 255 = 127.5 rounds up to 128, -0.2 is clamped to 0, 1.7 to 255,
  // and NaN becomes 0.
  colored.colors = {{0.5f, -0.2f, 1.7f, nan}, {0, 0, 0, 1}, {1, 1, 1, 1}};
  ChunkMesh short_colors = triangle("short");
  // Two colours for three vertices do not match, so the mesh is written without any. The
  // lower-case mode below is copied as it is but does not count as MASK, so no cutoff is written.
  short_colors.colors = {{1, 1, 1, 1}, {1, 1, 1, 1}};
  short_colors.alpha_mode = "mask";
  ChunkMesh masked = triangle("masked");
  masked.alpha_mode = "MASK";
  masked.alpha_cutoff = 0.25f;
  masked.emissive_factor = {0.0f, nan, 0.8f};
  ChunkMesh unlit_a = triangle("unlit_a"), unlit_b = triangle("unlit_b");
  unlit_a.unlit = unlit_b.unlit = true;
  unlit_a.emissive_texture = slot("e_em_png", {1, 1, 1, 1});
  unlit_b.metallic_factor = nan;
  // With every y NaN there is no finite bound on that axis, and min and max hold null there, while
  // x and z keep their numbers.
  unlit_b.vertices[0][1] = unlit_b.vertices[1][1] = unlit_b.vertices[2][1] = nan;
  const Glb g = build({colored, short_colors, masked, unlit_a, unlit_b});

  const auto& colored_attrs = g.doc["meshes"][0]["primitives"][0]["attributes"];
  ASSERT_TRUE(colored_attrs.contains("COLOR_0"));
  // Accessors and views run in different orders: the colours are accessor 3 but view 4, the
  // indices accessor 4 but view 3. Look the numbers up through the attributes rather than assume
  // that they match.
  const auto& color_acc = g.doc["accessors"][colored_attrs["COLOR_0"].get<int>()];
  EXPECT_EQ(color_acc, json::parse(R"({"bufferView":4,"componentType":5121,"count":3,"normalized":true,"type":"VEC4"})"));
  EXPECT_EQ(g.doc["meshes"][0]["primitives"][0]["indices"], 4);  // colour accessor before the indices one
  const auto& color_view = g.doc["bufferViews"][4];               // colour view after the indices view
  EXPECT_EQ(color_view["byteLength"], 12);
  const size_t at = color_view["byteOffset"];
  EXPECT_EQ(std::vector<uint8_t>(g.bin.begin() + at, g.bin.begin() + at + 4), (std::vector<uint8_t>{128, 0, 255, 0}));

  EXPECT_FALSE(g.doc["meshes"][1]["primitives"][0]["attributes"].contains("COLOR_0"));
  EXPECT_FALSE(g.doc["materials"][1].contains("alphaCutoff"));
  EXPECT_EQ(g.doc["materials"][1]["alphaMode"], "mask");
  EXPECT_EQ(g.doc["materials"][2]["alphaCutoff"], 0.25);
  EXPECT_FALSE(g.doc["materials"][0].contains("emissiveFactor"));
  // A NaN component is written as null, and 0.8f is spelled as the double it widens to. The next
  // line shows that a zero factor, otherwise left out, is written when there is an emissive
  // texture.
  EXPECT_TRUE(g.json_text.find(R"("emissiveFactor":[0.0,null,0.800000011920929])") != std::string::npos);
  EXPECT_TRUE(g.json_text.find(R"("emissiveFactor":[0.0,0.0,0.0],"emissiveTexture":{"index":0})") != std::string::npos);
  // Two materials use the extension, yet it is listed once.
  EXPECT_EQ(g.doc["extensionsUsed"], json::parse(R"(["KHR_materials_unlit"])"));
  for (int m : {3, 4}) {
    EXPECT_EQ(g.doc["materials"][m]["extensions"], json::parse(R"({"KHR_materials_unlit":{}})"));
    EXPECT_EQ(g.doc["materials"][m]["extras"], json::parse(R"({"unlit":true})"));
  }
  EXPECT_TRUE(g.doc["materials"][4]["pbrMetallicRoughness"]["metallicFactor"].is_null());
  const auto& nan_positions = g.doc["accessors"][g.doc["meshes"][4]["primitives"][0]["attributes"]["POSITION"].get<int>()];
  EXPECT_TRUE(nan_positions["min"][1].is_null());
  EXPECT_TRUE(nan_positions["max"][1].is_null());
}

TEST(ChunkWriter, WritesGlbWhateverTheExtensionAndRefusesFourGigabytes) {
  TempDir dir;
  const auto path = dir / "deep/stage/chunk.gltf";
  // Neither parent folder exists beforehand; the writer has to create both.
  ASSERT_TRUE(write_chunk_gltf(path, {triangle()}, std::nullopt).has_value());
  const std::string bytes = vv::testkit::read_file(path);
  EXPECT_EQ(bytes.substr(0, 4), "glTF");
  read_glb(std::vector<uint8_t>(bytes.begin(), bytes.end()));

  // The check takes a bare number, so the limit can be tested without allocating anything. The
  // header stores the total in 32 bits, so 4294967295 is the largest size that fits.
  EXPECT_TRUE(check_glb_size((uint64_t{1} << 32) - 1).has_value());
  EXPECT_EQ(check_glb_size(uint64_t{1} << 32).error(), "GLB too large: 4294967296 bytes");

  // A plain file stands where the parent folder should be, so creating the folder fails before any
  // GLB is written.
  vv::testkit::write_file(dir / "blocker", "x");
  auto blocked = write_chunk_gltf(dir / "blocker/chunk_high.glb", {triangle()}, std::nullopt);
  ASSERT_FALSE(blocked.has_value());
  EXPECT_TRUE(blocked.error().starts_with("Failed creating GLB dir: ")) << blocked.error();
}

}  // namespace chunk_writer_test
