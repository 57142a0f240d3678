// The glTF budget of one file's reading (gltf_budget.h) and the decode budget of its images, as
// the accessor layer and every reader of glTF files apply them: before allocating, over the
// whole file, a file over either refused like a damaged one.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "src/gltf/gltf.h"
#include "src/replays/map_tiles/world_tile_bake.h"
#include "src/replays/models_cache/gltf_model_convert.h"
#include "src/replays/models_cache/rig_build.h"
#include "src/studio/rig/hero_loader.h"
#include "src/studio/rig/stage_loader.h"
#include "src/studio/stage/stage_crop.h"
#include "tests/support/alloc_counter/alloc_counter.h"
#include "tests/support/files.h"
#include "tests/support/gltf_builder/gltf_builder.h"
#include "tests/support/image_kit/image_kit.h"

namespace gltf_budget_test {

using vv::testkit::GltfBuilder;
using vv::testkit::kFloat;
using vv::testkit::kUnsignedInt;
using vv::testkit::TempDir;
namespace fs = std::filesystem;
namespace gltf = vv::gltf;
namespace studio = vv::studio;

// "" for success, else the error text.
template <class R>
std::string text_of(const R& r) {
  return r ? "" : r.error();
}

TEST(GltfBudget, EachLimitRefusesPastItAndTheRefusalStays) {
  // The three numbers are vertices, indices and bytes of accessor data. Taking 10, 20 and 100 uses
  // each up exactly and still passes, so a limit is the last amount allowed and only what goes
  // past it is refused.
  gltf::GltfAllowance a(gltf::GltfBudget{10, 20, 100});
  EXPECT_TRUE(a.take_primitive(10, 20));
  EXPECT_TRUE(a.take_bytes(100));
  // One vertex past the full 10 fails, and the allowance keeps that first refusal: a take of 0
  // bytes and status() then give the same text about vertices, not one about what was asked for
  // last.
  EXPECT_EQ(text_of(a.take_primitive(1, 0)), "glTF needs more than 10 vertices");
  EXPECT_EQ(text_of(a.take_bytes(0)), "glTF needs more than 10 vertices") << "every later take fails alike";
  EXPECT_EQ(text_of(a.status()), "glTF needs more than 10 vertices");

  gltf::GltfAllowance b(gltf::GltfBudget{10, 20, 100});
  EXPECT_EQ(text_of(b.take_primitive(0, 21)), "glTF needs more than 20 indices");
  gltf::GltfAllowance c(gltf::GltfBudget{10, 20, 100});
  EXPECT_EQ(text_of(c.take_bytes(UINT64_MAX)), "glTF needs more than 100 bytes of accessor data");
  EXPECT_TRUE(gltf::GltfAllowance().status());
}

TEST(GltfBudget, AccessorReadsTakeTheirBytesBeforeAllocating) {
  // An accessor of 2^20 VEC3 floats with no buffer view: 12 MiB of zeros and 12 MiB decoded.
  GltfBuilder b;
  // Each element is 3 floats of 4 bytes, so 2^20 of them make 12,582,912 bytes. The -1 stands for
  // no buffer view: the file itself stays small however large the count is.
  b.add_accessor(-1, kFloat, "VEC3", size_t{1} << 20);
  b.add_values(kUnsignedInt, "SCALAR", {0, 1, 2});
  TempDir dir;
  b.write_gltf(dir / "w.gltf");
  auto doc = gltf::load_gltf_document(dir / "w.gltf");
  ASSERT_TRUE(doc) << doc.error();
  // 24 MiB holds the zeros and the decoded copy exactly and passes. 20 MiB would hold one of the
  // two but not both, and 1 MiB not even one, so these two are refused.
  for (const auto& [bytes, error] : {std::pair<uint64_t, std::string>{24u << 20, ""},
                                     {20u << 20, "glTF needs more than 20971520 bytes of accessor data"},
                                     {1u << 20, "glTF needs more than 1048576 bytes of accessor data"}}) {
    // The allowance belongs to the opened files, so each case opens them again for a fresh one.
    // Vertices and indices are held to 1 while the 24 MiB case must still read 2^20 elements: a
    // plain accessor read takes bytes only.
    auto files = gltf::load_gltf_buffer_file(*doc, dir.path(), {1, 1, bytes});
    ASSERT_TRUE(files) << files.error();
    vv::testkit::CountAllocations counting;
    auto read = gltf::read_vec3_accessor(*doc, *files, 0);
    EXPECT_EQ(text_of(read), error) << bytes;
    if (!error.empty()) {
      // The counter starts after the files are opened and sees the read alone. Under 1 MiB a
      // single 12 MiB array would break this bound; under 20 MiB the pair of them, 24 MiB, would.
      EXPECT_LT(counting.so_far().bytes, bytes) << "refused before the allocation it stands for";
      // Accessor 1 is three indices of 4 bytes, 12 bytes that a fresh allowance would grant; it
      // fails because files still carries the earlier refusal.
      EXPECT_FALSE(gltf::read_index_accessor(*doc, *files, 1)) << "a small read after the refusal fails too";
    }
  }
}

TEST(GltfBudget, ABufferLongerThanItsFileIsRefusedWhenOpened) {
  GltfBuilder b;
  b.add_values(kFloat, "VEC3", {1, 2, 3});
  {
    TempDir dir;
    b.write_gltf(dir / "w.gltf");
    auto json = nlohmann::json::parse(vv::testkit::read_file(dir / "w.gltf"));
    json["buffers"][0]["byteLength"] = uint64_t{20} << 30;  // a 20 GiB buffer in a 12-byte file
    vv::testkit::write_file(dir / "w.gltf", json.dump());
    // Loading the document takes the stated length as it is, kept in 64 bits since 21,474,836,480
    // does not fit in 32; the comparison with the real file waits until load_gltf_buffer_file.
    auto doc = gltf::load_gltf_document(dir / "w.gltf");
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(doc->buffer_lengths, std::vector<uint64_t>{uint64_t{20} << 30});
    vv::testkit::CountAllocations counting;
    EXPECT_EQ(text_of(gltf::load_gltf_buffer_file(*doc, dir.path())),
              "Failed opening glTF buffer " + (dir / "w.bin").string() +
                  ": buffer of 21474836480 bytes is longer than the file's 12");
    EXPECT_LT(counting.so_far().bytes, 4096u);
  }
  auto doc = gltf::parse_gltf_document(b.glb_bytes());
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->buffer_lengths, std::vector<uint64_t>{12});
  doc->buffer_lengths[0] = 99;
  EXPECT_EQ(text_of(gltf::load_gltf_buffer_file(*doc, ".")), "GLB buffer of 99 bytes is longer than its BIN chunk of 12");
}

TEST(GltfBudget, ASparseBufferFileIsReadOnlyWithinTheBudget) {
  // A buffer file of 256 MiB that holds no data (a hole) with one MAT4 accessor over all of it.
  TempDir dir;
  GltfBuilder b;
  b.add_values(kFloat, "SCALAR", {0});
  b.write_gltf(dir / "w.gltf");
  auto json = nlohmann::json::parse(vv::testkit::read_file(dir / "w.gltf"));
  const uint64_t size = uint64_t{256} << 20;
  json["buffers"][0]["byteLength"] = size;
  json["bufferViews"][0]["byteLength"] = size;
  json["accessors"][0]["type"] = "MAT4";
  // A MAT4 of floats is 16 x 4 = 64 bytes, so 268,435,456 / 64 = 4,194,304 matrices cover the
  // buffer view to its last byte.
  json["accessors"][0]["count"] = size / 64;
  vv::testkit::write_file(dir / "w.gltf", json.dump());
  // The file must really be as long as byteLength states, or opening it would already fail and the
  // accessor budget would not be reached.
  std::filesystem::resize_file(dir / "w.bin", size);
  auto doc = gltf::load_gltf_document(dir / "w.gltf");
  ASSERT_TRUE(doc) << doc.error();
  auto files = gltf::load_gltf_buffer_file(*doc, dir.path(), {1, 1, 16u << 20});
  ASSERT_TRUE(files) << files.error();
  vv::testkit::CountAllocations counting;
  EXPECT_EQ(text_of(gltf::read_float_accessor(*doc, *files, 0)), "glTF needs more than 16777216 bytes of accessor data");
  EXPECT_LT(counting.so_far().bytes, 1u << 20);
  // Opening a 256 MiB file under a 16 MiB budget succeeds, as bytes are charged per accessor; the
  // refusal must then come before anything is read from the buffer.
  EXPECT_EQ(files->accessor_reads, 0u);
}

// Every reader of glTF files, each with its own folder for what it writes: "" on success, else
// its error text.
using Reader = std::function<std::string(const fs::path& file, const fs::path& out, const gltf::GltfBudget&)>;
struct NamedReader {
  const char* name;
  Reader read;
};

// Both tests below loop over this table, so a reader added here is held to the same budgets.
// Entries that write nothing leave the output folder unnamed; the map bake returns an error with a
// detail field, so it cannot go through text_of.
const NamedReader kReaders[] = {
    {"map bake",
     [](const fs::path& f, const fs::path& out, const gltf::GltfBudget& budget) {
       vv::map_tiles::WorldTileBakeStats stats;
       auto baked = vv::map_tiles::bake_world_tiles(f, out / "data", out / "atlas", stats, budget);
       return baked ? std::string() : baked.error().detail;
     }},
    {"stage crop",
     [](const fs::path& f, const fs::path& out, const gltf::GltfBudget& budget) {
       return text_of(studio::crop_stage_chunk(f, {0, 0, 0}, 0, 10, false, out / "high.glb", out / "low.glb", budget));
     }},
    {"static model",
     [](const fs::path& f, const fs::path&, const gltf::GltfBudget& budget) {
       return text_of(vv::convert_gltf_model(f, budget));
     }},
    {"rig bake",
     [](const fs::path& f, const fs::path&, const gltf::GltfBudget& budget) {
       return text_of(vv::build_animated_rig(f, 7, budget));
     }},
    {"skinned hero",
     [](const fs::path& f, const fs::path&, const gltf::GltfBudget& budget) {
       return text_of(vv::load_skinned_hero_gltf(f, "hero_test", budget));
     }},
    {"stage chunk",
     [](const fs::path& f, const fs::path&, const gltf::GltfBudget& budget) {
       return text_of(vv::load_stage_chunk(f, std::nullopt, budget));
     }},
};

TEST(GltfBudget, EveryReaderRefusesAFileOverItsBudget) {
  // Eight primitives of 4,096 vertices each with no buffer view, as the bomb of 4,000 primitives
  // of 2^20 is built, and a triangle with real data.
  GltfBuilder b;
  std::vector<int> nodes;
  for (int i = 0; i < 8; ++i) {
    // One part has 4,096 vertices and 49,152 bytes of decoded positions, under both tight budgets
    // below; all eight have 32,768 and 393,216. A refusal thus proves that the count runs over the
    // whole file.
    const int pos = b.add_accessor(-1, kFloat, "VEC3", 4096);
    const int mesh = b.add_mesh("part_" + std::to_string(i), {{.attributes = {{"POSITION", pos}}}});
    nodes.push_back(b.add_node({.name = "node_" + std::to_string(i), .mesh = mesh}));
  }
  b.add_scene(nodes);
  for (const NamedReader& r : kReaders) {
    TempDir dir;
    b.write_gltf(dir / "bomb.gltf");
    const std::string small = r.read(dir / "bomb.gltf", dir.path(), {10000, 1u << 20, 1u << 30});
    EXPECT_NE(small.find("glTF needs more than 10000 vertices"), std::string::npos) << r.name << ": " << small;
    const std::string bytes = r.read(dir / "bomb.gltf", dir.path(), {1u << 20, 1u << 20, 100000});
    EXPECT_NE(bytes.find("glTF needs more than 100000 bytes of accessor data"), std::string::npos)
        << r.name << ": " << bytes;
    // The model budget only has to raise no budget error. A reader may still return some other
    // error for this file, so the text is searched and not compared with an empty string.
    const std::string fits = r.read(dir / "bomb.gltf", dir.path(), gltf::kModelGltfBudget);
    EXPECT_EQ(fits.find("glTF needs"), std::string::npos) << r.name << ": " << fits;
  }
}

TEST(GltfBudget, GlbReadersRefuseImagesOverTheFileDecodeBudget) {
  // Forty PNGs that state 4,096 x 4,096 (2,560 MiB decoded) in a GLB of a few kilobytes, each the
  // base colour of one triangle.
  GltfBuilder b;
  // Only the header is there, so the size is stated and no pixels follow. At 4 bytes a pixel one
  // image decodes to 64 MiB: eight fit in 512 MiB and thirty-two in 2048 MiB, and forty exceed
  // both.
  const std::vector<uint8_t> bomb = vv::testkit::png_header_only(4096, 4096);
  std::vector<GltfBuilder::Primitive> primitives;
  const int pos = b.add_values(kFloat, "VEC3", {0, 0, 0, 1, 0, 0, 0, 1, 0});
  for (int i = 0; i < 40; ++i) {
    const int view = b.add_buffer_view(std::string(bomb.begin(), bomb.end()));
    b.json()["images"].push_back({{"bufferView", view}, {"mimeType", "image/png"}});
    const int material = b.add_material({.base_color_texture = b.add_texture(i)});
    primitives.push_back({.attributes = {{"POSITION", pos}}, .material = material});
  }
  b.add_scene({b.add_node({.name = "body", .mesh = b.add_mesh("body", primitives)})});
  TempDir dir;
  b.write_glb(dir / "m.glb");
  ASSERT_LT(fs::file_size(dir / "m.glb"), 16u << 10);
  for (const NamedReader& r : kReaders) {
    const std::string_view name = r.name;
    if (name == "map bake" || name == "stage crop") continue;  // world images are files, shrunk one by one
    const std::string want = name == "stage chunk" ? "images decode to more than 2048 MiB"
                                                   : "images decode to more than 512 MiB";
    const std::string got = r.read(dir / "m.glb", dir.path(), name == "stage chunk" ? gltf::kWorldGltfBudget
                                                                                    : gltf::kModelGltfBudget);
    EXPECT_NE(got.find(want), std::string::npos) << name << ": " << got;
  }
}

}  // namespace gltf_budget_test
