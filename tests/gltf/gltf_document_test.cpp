// Loading and validating glTF documents: what a document must satisfy to reach the readers.
#include "src/gltf/gltf_document.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "tests/support/files.h"
#include "tests/support/gltf_builder/gltf_builder.h"

namespace gltf_document_test {

using vv::testkit::GltfBuilder;
using vv::testkit::kFloat;
using vv::testkit::kUnsignedShort;
namespace gltf = vv::gltf;

// A triangle mesh on two nodes (parent and child) with one textured material.
GltfBuilder small_scene() {
  // The order of the calls fixes the indices that the tests edit and expect in errors: accessor 0
  // holds the positions and 1 the indices, node 0 is the parent and 1 the child, and there is one
  // mesh, one material, one texture and one image. Adding to the scene changes texts such as
  // "names child 7 of 2".
  GltfBuilder b;
  const int pos = b.add_values(kFloat, "VEC3", {0, 0, 0, 1, 0, 0, 0, 0, 1});
  const int idx = b.add_values(kUnsignedShort, "SCALAR", {0, 1, 2});
  const int tex = b.add_texture(b.add_png_image("t.png", 4, 4, {1, 2, 3, 255}));
  const int mat = b.add_material({.name = "m", .base_color_texture = tex});
  const int mesh = b.add_mesh("tri", {{.attributes = {{"POSITION", pos}}, .indices = idx, .material = mat}});
  const int parent = b.add_node({.name = "parent"});
  const int child = b.add_node({.name = "child", .mesh = mesh});
  b.add_child(parent, child);
  b.add_scene({parent});
  return b;
}

// Proves the laziness by deleting the buffer and image files before loading: a loader that touched
// either could not succeed.
TEST(GltfDocument, LoadsJsonAndGlbWithoutReadingBuffersOrImages) {
  vv::testkit::TempDir dir;
  const GltfBuilder b = small_scene();
  b.write_gltf(dir / "w.gltf");
  b.write_glb(dir / "w.glb");
  std::filesystem::remove(dir / "w.bin");  // buffers are read later, by the buffer layer
  std::filesystem::remove(dir / "t.png");

  auto json = gltf::load_gltf_document(dir / "w.gltf");
  ASSERT_TRUE(json) << json.error();
  EXPECT_EQ(json->model.nodes.size(), 2u);
  EXPECT_FALSE(json->glb_bin);
  ASSERT_EQ(json->model.buffers.size(), 1u);
  EXPECT_EQ(json->model.buffers[0].uri, "w.bin");
  // The parsed buffer entry stays without bytes; only its URI is kept for the later open.
  EXPECT_TRUE(json->model.buffers[0].data.empty());

  auto glb = gltf::load_gltf_document(dir / "w.glb");
  ASSERT_TRUE(glb) << glb.error();
  ASSERT_TRUE(glb->glb_bin);
  // A GLB chunk is padded to a multiple of four bytes, so it may be longer than the builder's
  // data. Only the leading bytes are compared.
  ASSERT_GE(glb->glb_bin->size(), b.bin().size());
  EXPECT_EQ(std::memcmp(b.bin().data(), glb->glb_bin->data(), b.bin().size()), 0);
  // The buffer lives in the chunk and so names no file, while the image still refers to a file
  // beside the GLB.
  EXPECT_TRUE(glb->model.buffers[0].uri.empty());
  EXPECT_EQ(glb->model.images[0].uri, "t.png");
}

// Buffer URIs of every kind (data:, file:, none) reach the document as written.
TEST(GltfDocument, KeepsBufferUrisAsWritten) {
  // Parsing alone opens nothing, so even URIs that the buffer layer refuses pass here, and %20
  // stays undecoded.
  for (const std::string uri : {"data:application/octet-stream;base64,AAAA", "file:w.bin", "my%20w.bin"}) {
    GltfBuilder b = small_scene();
    auto doc = gltf::parse_gltf_document(b.gltf_text(uri));
    ASSERT_TRUE(doc) << uri << ": " << doc.error();
    EXPECT_EQ(doc->model.buffers[0].uri, uri);
  }
}

// One way to spoil the valid small scene: tweak edits the builder's JSON in place before it is
// turned into text.
struct BadCase {
  const char* name;
  std::function<void(nlohmann::ordered_json&)> tweak;
  const char* reason;  // part of the error
};

TEST(GltfDocument, RefusesDocumentsThatFailValidation) {
  // Each case breaks one thing, so the expected reason can only come from that edit. Node 0
  // already has node 1 as its child, so giving node 1 the child 0 closes a loop. Scene node 2 is
  // one past the last of two nodes. The last accessor has no buffer view, so no file size limits
  // its count: 2^21 VEC3 floats would be 25,165,824 bytes of zeros.
  const BadCase cases[] = {
      {"child out of range", [](auto& j) { j["nodes"][0]["children"] = {7}; }, "names child 7 of 2"},
      {"node is its own child", [](auto& j) { j["nodes"][1]["children"] = {1}; }, "own ancestor"},
      {"two-node cycle", [](auto& j) { j["nodes"][1]["children"] = {0}; }, "own ancestor"},
      {"mesh out of range", [](auto& j) { j["nodes"][1]["mesh"] = 3; }, "names mesh 3 of 1"},
      {"accessor view out of range", [](auto& j) { j["accessors"][0]["bufferView"] = 9; }, "names bufferView 9"},
      {"signed int components", [](auto& j) { j["accessors"][1]["componentType"] = 5124; }, "component type 5124"},
      {"view buffer out of range", [](auto& j) { j["bufferViews"][0]["buffer"] = 4; }, "names buffer 4"},
      {"material out of range", [](auto& j) { j["meshes"][0]["primitives"][0]["material"] = 2; }, "names material 2"},
      {"attribute accessor out of range",
       [](auto& j) { j["meshes"][0]["primitives"][0]["attributes"]["NORMAL"] = 40; }, "names accessor 40"},
      {"texture out of range",
       [](auto& j) { j["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"]["index"] = 5; }, "names texture 5"},
      {"image out of range", [](auto& j) { j["textures"][0]["source"] = 3; }, "names image 3"},
      {"alpha mode", [](auto& j) { j["materials"][0]["alphaMode"] = "GLASS"; }, "alpha mode \"GLASS\""},
      {"primitive mode", [](auto& j) { j["meshes"][0]["primitives"][0]["mode"] = 9; }, "primitive mode 9"},
      {"short matrix", [](auto& j) { j["nodes"][0]["matrix"] = {1, 0, 0}; }, "wrong length"},
      {"skin joint out of range", [](auto& j) { j["skins"] = {{{"joints", {0, 5}}}}; }, "names node 5"},
      {"scene node out of range", [](auto& j) { j["scenes"][0]["nodes"] = {2}; }, "names node 2"},
      {"unbacked accessor too large",
       [](auto& j) { j["accessors"].push_back({{"componentType", 5126}, {"count", 1u << 21}, {"type", "VEC3"}}); },
       "above the cap"},
  };
  for (const auto& c : cases) {
    // A fresh scene for each case, as the tweaks would otherwise pile up.
    GltfBuilder b = small_scene();
    c.tweak(b.json());
    auto doc = gltf::parse_gltf_document(b.gltf_text("w.bin"));
    ASSERT_FALSE(doc) << c.name;
    // Looking for a fragment leaves the rest of the message free to change, yet still shows that
    // the intended check refused the document and not another one.
    EXPECT_NE(doc.error().find(c.reason), std::string::npos) << c.name << ": " << doc.error();
  }
}

TEST(GltfDocument, RefusesDeepNestingAndBrokenContainers) {
  std::string deep = R"({"asset":{"version":"2.0"},"extras":)";
  // The brackets balance, so the text is valid JSON and only the depth limit can refuse it: 200
  // arrays inside the root object against a limit of 64.
  for (int i = 0; i < 200; ++i) deep += "[";
  for (int i = 0; i < 200; ++i) deep += "]";
  deep += "}";
  auto doc = gltf::parse_gltf_document(deep);
  ASSERT_FALSE(doc);
  EXPECT_NE(doc.error().find("nested deeper than 64"), std::string::npos) << doc.error();

  const std::string glb = small_scene().glb_bytes();
  // The first cut leaves 19 bytes, one short of the 12-byte header plus an 8-byte chunk header.
  // The second takes eight bytes off the end, so the total length in the header is more than what
  // is there.
  for (const std::string& bad : {glb.substr(0, 19), glb.substr(0, glb.size() - 8), std::string("glTF\1\0\0\0") + glb.substr(8)}) {
    EXPECT_FALSE(gltf::parse_gltf_document(bad));
  }
  // Plain JSON that ends before a member's value.
  EXPECT_FALSE(gltf::parse_gltf_document("{\"asset\": "));
}

// The check answers with a plain yes or no: a file too short for the four-byte magic, a missing
// file and a folder all give false instead of an error.
TEST(GltfDocument, GlbFileTest) {
  vv::testkit::TempDir dir;
  small_scene().write_glb(dir / "w.glb");
  small_scene().write_gltf(dir / "w.gltf");
  vv::testkit::write_file(dir / "three", "glT");
  EXPECT_TRUE(gltf::is_glb_file(dir / "w.glb"));
  EXPECT_FALSE(gltf::is_glb_file(dir / "w.gltf"));
  EXPECT_FALSE(gltf::is_glb_file(dir / "three"));
  EXPECT_FALSE(gltf::is_glb_file(dir / "missing.glb"));
  EXPECT_FALSE(gltf::is_glb_file(dir.path()));
}

}  // namespace gltf_document_test
