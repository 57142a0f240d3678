// Buffer files, URI containment, raw accessor and buffer view bytes and the attribute readers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>

#include "src/gltf/gltf.h"
#include "tests/support/alloc_counter/alloc_counter.h"
#include "tests/support/files.h"
#include "tests/support/gltf_builder/gltf_builder.h"

namespace gltf_reading_test {

using vv::testkit::GltfBuilder;
using vv::testkit::kByte;
using vv::testkit::kFloat;
using vv::testkit::kShort;
using vv::testkit::kUnsignedByte;
using vv::testkit::kUnsignedInt;
using vv::testkit::kUnsignedShort;
namespace gltf = vv::gltf;

// A document with its opened buffer files, which the accessor readers take together. Tests unpack
// it as [doc, files], so the member order matters.
struct Loaded {
  gltf::GltfDocument doc;
  gltf::GltfBufferFiles files;
};

// Writes the builder's scene into dir and loads it back from disk. Uses EXPECT because gtest's
// ASSERT macros return without a value and so do not compile in a function that returns one. The
// folder stays with the caller, who can still change the buffer file after it was opened, as
// ShortFileFailsTheRead does.
Loaded load(const GltfBuilder& b, const vv::testkit::TempDir& dir) {
  b.write_gltf(dir / "w.gltf");
  auto doc = gltf::load_gltf_document(dir / "w.gltf");
  EXPECT_TRUE(doc) << doc.error();
  auto files = gltf::load_gltf_buffer_file(*doc, dir.path());
  EXPECT_TRUE(files) << files.error();
  return {std::move(*doc), std::move(*files)};
}

TEST(GltfUri, ResolvesInsideTheFolderOnly) {
  vv::testkit::TempDir dir;
  vv::testkit::write_file(dir / "sub/a b.bin", "x");
  // Only the decoded name exists at this point, so %20 is read as a space. Once a file with the
  // literal name exists as well, the same URI resolves to that one, so the order of these writes
  // is part of the test.
  EXPECT_EQ(gltf::resolve_gltf_uri(dir.path(), "sub/a%20b.bin"), dir / "sub/a b.bin");
  vv::testkit::write_file(dir / "sub/a%20b.bin", "x");
  EXPECT_EQ(gltf::resolve_gltf_uri(dir.path(), "sub/a%20b.bin"), dir / "sub/a%20b.bin");
  // A missing file still resolves, to its decoded path, so that the later open can name it in its
  // error.
  EXPECT_EQ(gltf::resolve_gltf_uri(dir.path(), "missing%2Fx.bin"), dir / "missing/x.bin");
  // Going up is allowed while the path stays inside the folder, and the result keeps the ".." as
  // it was written.
  EXPECT_EQ(gltf::resolve_gltf_uri(dir.path(), "sub/../sub/a b.bin"), dir / "sub/../sub/a b.bin");
  // %4a becomes J. In "%4%" and "%zz" two hex digits do not follow the sign, and the last % has
  // nothing after it, so those stay as they are.
  EXPECT_EQ(gltf::percent_decode_uri("a%4a%4%zz%"), "aJ%4%zz%");
  // The base is the folder sub, so "../x.bin" climbs just out of it. The list covers plain and
  // encoded climbs, absolute paths, URI schemes, a drive letter, and URIs that end at the folder
  // itself instead of a file in it.
  for (const char* uri : {"../x.bin", "sub/../../x.bin", "%2e%2e/x.bin", "/etc/x", "%2Fetc%2Fx", "file:x.bin",
                          "file:///etc/x", "data:application/octet-stream;base64,AA==", "C:x.bin", "", ".", "sub/.."})
    EXPECT_FALSE(gltf::resolve_gltf_uri(dir / "sub", uri)) << uri;
}

TEST(GltfUri, LinksLeadingOutOfTheFolderCountAsMissing) {
  vv::testkit::TempDir top;
  // The glTF's folder sits one level down, so that links can lead out of it and still stay within
  // the temporary folder.
  const auto dir = top / "export";
  vv::testkit::write_file(dir / "real.png", "x");
  vv::testkit::write_file(top / "outside/secret.png", "x");
  // Twelve bytes, the size of the three floats used below, so the refusal at the end cannot be
  // blamed on a short file.
  vv::testkit::write_file(top / "outside/w.bin", std::string(12, '\0'));
  std::filesystem::create_symlink(top / "outside/secret.png", dir / "leak.png");
  std::filesystem::create_directory_symlink(top / "outside", dir / "textures");
  std::filesystem::create_symlink("real.png", dir / "alias.png");
  // A link back to the folder itself: "self/real.png" is inside, but "self" alone names the folder
  // and not a file in it, so it is refused.
  std::filesystem::create_directory_symlink(".", dir / "self");
  std::filesystem::create_directory_symlink("..", dir / "up");
  // A second way into the same folder, to check that containment is judged by where the paths
  // really lead and not by how the base is spelled.
  std::filesystem::create_directory_symlink(dir, top / "linked");
  struct Case {
    const char* uri;
    bool inside;
  };
  for (const auto& c : {Case{"real.png", true}, Case{"alias.png", true}, Case{"self/real.png", true},
                        Case{"leak.png", false}, Case{"textures/secret.png", false}, Case{"up/outside/secret.png", false},
                        Case{"self", false}, Case{"textures/missing.png", false}}) {
    EXPECT_EQ(gltf::resolve_gltf_uri(dir, c.uri).has_value(), c.inside) << c.uri;
    // A folder reached through a link of its own keeps the same rule.
    EXPECT_EQ(gltf::resolve_gltf_uri(top / "linked", c.uri).has_value(), c.inside) << "linked/" << c.uri;
  }
  // Links are followed only to decide; the returned path keeps the names as given instead of the
  // link's target.
  EXPECT_EQ(gltf::resolve_gltf_uri(top / "linked", "alias.png"), top / "linked/alias.png") << "the path as joined";

  GltfBuilder b;
  b.add_values(kFloat, "SCALAR", {1, 2, 3});
  std::filesystem::create_symlink(top / "outside/w.bin", dir / "w.bin");
  // The data goes to unused.bin because w.bin is already a link to the outside file, and writing
  // there would go through it.
  b.write_gltf(dir / "w.gltf", "w.bin", "unused.bin");
  auto doc = gltf::load_gltf_document(dir / "w.gltf");
  ASSERT_TRUE(doc) << doc.error();
  auto files = gltf::load_gltf_buffer_file(*doc, dir);
  ASSERT_FALSE(files) << "the buffer's link leads out of the folder";
  EXPECT_EQ(files.error(),
            "Failed opening glTF buffer " + (dir / "w.bin").string() + ": not a file inside the glTF's folder");
}

TEST(GltfBuffers, OpensEveryBufferFileOrFailsNamingIt) {
  struct Case {
    std::string uri;
    const char* written_at;  // relative to the glTF's folder; null: nothing written
    const char* error;       // null: opens
  };
  // What counts is the URI and not whether a file exists: "../x.bin" is really written and still
  // refused, and so is "file:w.bin" with w.bin in place. Writing "sub/x" turns "sub" into a
  // folder, so the open fails with the system's own text. Entries with only the common prefix
  // leave the rest of the message unchecked.
  const Case cases[] = {
      {"w.bin", "w.bin", nullptr},
      {"my%20w.bin", "my w.bin", nullptr},
      {"missing.bin", nullptr, "Failed opening glTF buffer {dir}/missing.bin: No such file or directory"},
      {"../x.bin", "../x.bin", "Failed opening glTF buffer "},
      {"/etc/hostname", nullptr, "Failed opening glTF buffer "},
      {"file:w.bin", "w.bin", "Failed opening glTF buffer "},
      {"data:application/octet-stream;base64,AAAA", nullptr, "Failed opening glTF buffer "},
      {"sub", "sub/x", "Failed opening glTF buffer {dir}/sub: Is a directory"},
  };
  for (const auto& c : cases) {
    vv::testkit::TempDir top;
    // One level below the temporary folder, so "../x.bin" lands in a place that is cleaned up with
    // it.
    const auto dir = top / "g";
    GltfBuilder b;
    b.add_values(kFloat, "SCALAR", {1, 2, 3});
    // Without a written_at the data goes to a name that the document does not use, so the URI
    // stays missing.
    b.write_gltf(dir / "w.gltf", c.uri, std::filesystem::path(c.written_at ? c.written_at : "unused.bin"));
    auto doc = gltf::load_gltf_document(dir / "w.gltf");
    ASSERT_TRUE(doc) << doc.error();
    auto files = gltf::load_gltf_buffer_file(*doc, dir);
    if (!c.error) {
      ASSERT_TRUE(files) << c.uri << ": " << files.error();
      // The accessor holds floats, which the index reader refuses by type only after reading (see
      // "index float" below). Getting this error and not a read failure shows that the opened file
      // delivers its bytes.
      EXPECT_EQ(gltf::read_index_accessor(*doc, *files, 0).error(), "Unsupported index accessor data type");
      continue;
    }
    ASSERT_FALSE(files) << c.uri;
    std::string want = c.error;
    if (auto at = want.find("{dir}"); at != std::string::npos) want.replace(at, 5, dir.string());
    EXPECT_TRUE(files.error().starts_with(want)) << c.uri << ": " << files.error();
  }
}

// The readers over one table: what each component type and type gives, and whether the buffer
// is read at all.
TEST(GltfAccessors, ReadersConvertByComponentTypeAndType) {
  enum Reader { Vec3, Texcoord, Color, Index, Float };
  // One accessor, the reader to try on it and the expected outcome. The read count separates zeros
  // or white that came from the data from those filled in without touching the file.
  struct Case {
    const char* name;
    Reader reader;
    std::function<int(GltfBuilder&)> accessor;
    std::vector<float> want;  // flattened; empty with an error
    int reads;                // accessor reads the call makes
    const char* error = nullptr;
  };
  // Integers are scaled by their largest value: 51 / 255 gives 0.2 and 65535 / 65535 gives 1.
  // Signed bytes divide by 127 and stop at -1, so -127 and -128 both read as -1. Colours without
  // alpha get 1. Unsupported types differ by reader: vec3 gives zeros unread, texcoord zeros after
  // a read, colour white, while index and float fail.
  const Case cases[] = {
      {"vec3 float", Vec3, [](auto& b) { return b.add_values(kFloat, "VEC3", {1, 2, 3, 4, 5, 6}); }, {1, 2, 3, 4, 5, 6}, 1},
      {"vec3 shorts give zeros unread", Vec3, [](auto& b) { return b.add_values(kUnsignedShort, "VEC3", {1, 2, 3}); },
       {0, 0, 0}, 0},
      {"vec3 stride below element ignored", Vec3,
       [](auto& b) {
         // The accessor's index is used as its view's index below. That holds because each
         // add_values call up to here added one of both: the filler made accessor 0 and view 0,
         // this call accessor 1 and view 1.
         const int a = b.add_values(kFloat, "VEC3", {1, 2, 3, 4, 5, 6});
         // Four bytes is less than the twelve of a float VEC3. Taken literally, the second element
         // would start at the value 2 and give {2, 3, 4}; the reader treats the data as packed and
         // gives {4, 5, 6}.
         b.json()["bufferViews"][a]["byteStride"] = 4;
         return a;
       },
       {1, 2, 3, 4, 5, 6}, 1},
      {"vec3 wide stride", Vec3, [](auto& b) { return b.add_values(kFloat, "VEC3", {1, 2, 3, 4, 5, 6}, 20); },
       {1, 2, 3, 4, 5, 6}, 1},
      {"vec3 without view", Vec3, [](auto& b) { return b.add_accessor(-1, kFloat, "VEC3", 2); }, {0, 0, 0, 0, 0, 0}, 0},
      {"vec3 count 0", Vec3, [](auto& b) { return b.add_accessor(0, kFloat, "VEC3", 0); }, {}, 0},
      {"texcoord float", Texcoord, [](auto& b) { return b.add_values(kFloat, "VEC2", {0.25, 0.5}); }, {0.25, 0.5}, 1},
      {"texcoord u8", Texcoord, [](auto& b) { return b.add_values(kUnsignedByte, "VEC2", {255, 51}); }, {1, 0.2f}, 1},
      {"texcoord u16", Texcoord, [](auto& b) { return b.add_values(kUnsignedShort, "VEC2", {65535, 0}); }, {1, 0}, 1},
      {"texcoord signed bytes read as zero", Texcoord, [](auto& b) { return b.add_values(kByte, "VEC2", {5, 6}); },
       {0, 0}, 1},
      {"colour vec3 u8 alpha 1", Color, [](auto& b) { return b.add_values(kUnsignedByte, "VEC3", {255, 0, 51}); },
       {1, 0, 0.2f, 1}, 1},
      {"colour vec4 u16", Color, [](auto& b) { return b.add_values(kUnsignedShort, "VEC4", {65535, 0, 0, 65535}); },
       {1, 0, 0, 1}, 1},
      {"colour vec4 float", Color, [](auto& b) { return b.add_values(kFloat, "VEC4", {0.5, 0.25, 2, 0}); },
       {0.5, 0.25, 2, 0}, 1},
      {"colour vec3 u8 without view", Color, [](auto& b) { return b.add_accessor(-1, kUnsignedByte, "VEC3", 1); },
       {0, 0, 0, 1}, 0},
      {"colour scalar white unread", Color, [](auto& b) { return b.add_values(kFloat, "SCALAR", {0}); }, {1, 1, 1, 1}, 0},
      {"colour signed shorts white after read", Color, [](auto& b) { return b.add_values(kShort, "VEC3", {1, 2, 3}); },
       {1, 1, 1, 1}, 1},
      {"index u8", Index, [](auto& b) { return b.add_values(kUnsignedByte, "SCALAR", {0, 255}); }, {0, 255}, 1},
      {"index u16", Index, [](auto& b) { return b.add_values(kUnsignedShort, "SCALAR", {65535}); }, {65535}, 1},
      {"index u32", Index, [](auto& b) { return b.add_values(kUnsignedInt, "SCALAR", {70000}); }, {70000}, 1},
      {"index float", Index, [](auto& b) { return b.add_values(kFloat, "SCALAR", {1}); }, {}, 1,
       "Unsupported index accessor data type"},
      {"float vec4 signed bytes by glTF's rule", Float,
       [](auto& b) { return b.add_values(kByte, "VEC4", {127, -127, -128, 0}); }, {1, -1, -1, 0}, 1},
      {"float signed shorts", Float, [](auto& b) { return b.add_values(kShort, "SCALAR", {32767, -32768}); },
       {1, -1}, 1},
      {"float unsigned bytes and shorts", Float, [](auto& b) { return b.add_values(kUnsignedShort, "VEC2", {65535, 0}); },
       {1, 0}, 1},
      {"float vec3 as stored", Float, [](auto& b) { return b.add_values(kFloat, "VEC3", {1.5, -2, 3}); },
       {1.5, -2, 3}, 1},
      {"float u32 refused unread", Float, [](auto& b) { return b.add_values(kUnsignedInt, "SCALAR", {1}); }, {}, 0,
       "Unsupported float accessor data type"},
  };
  for (const auto& c : cases) {
    vv::testkit::TempDir dir;
    GltfBuilder b;
    // It also serves as view 0 for the "vec3 count 0" case and moves the accessor under test to
    // index 1.
    b.add_values(kFloat, "SCALAR", {0});  // a buffer even for accessors without data
    const int accessor = c.accessor(b);
    auto [doc, files] = load(b, dir);
    std::vector<float> got;
    std::string error;
    // Brings the differing results into one list of floats: numbers are cast, fixed-size elements
    // are appended component by component. On failure only the text is kept and got stays empty,
    // matching the empty want of the error cases.
    auto flatten = [&](const auto& r) {
      if (!r) return void(error = r.error());
      for (const auto& e : *r) {
        // Has to be decided at compile time, because a plain number has no begin() and the other
        // branch would not compile for it. The largest index in the table, 70000, is exact as a
        // float.
        if constexpr (std::is_arithmetic_v<std::decay_t<decltype(e)>>)
          got.push_back(static_cast<float>(e));
        else
          got.insert(got.end(), e.begin(), e.end());
      }
    };
    const auto a = static_cast<size_t>(accessor);
    switch (c.reader) {
      case Vec3: flatten(gltf::read_vec3_accessor(doc, files, a)); break;
      case Texcoord: flatten(gltf::read_texcoord_accessor(doc, files, a)); break;
      case Color: flatten(gltf::read_color_accessor(doc, files, a)); break;
      case Index: flatten(gltf::read_index_accessor(doc, files, a)); break;
      case Float: flatten(gltf::read_float_accessor(doc, files, a)); break;
    }
    // A case without an error expects an empty text, so an unexpected failure shows its message
    // here before the sizes are compared.
    EXPECT_EQ(error, c.error ? c.error : "") << c.name;
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.want[i]) << c.name << " at " << i;
    // The counter belongs to the files opened for this case, so it holds the reads of this one
    // call.
    EXPECT_EQ(files.accessor_reads, static_cast<uint64_t>(c.reads)) << c.name;
  }
}

// Checks that an accessor's range is compared with the size of the file or chunk before memory is
// set aside for it, so a huge count in a small document costs nothing.
TEST(GltfAccessors, RangesBeyondTheFileOrChunkFailBeforeReading) {
  struct Case {
    const char* name;
    bool glb;
    std::function<void(nlohmann::ordered_json&)> tweak;
    const char* error;  // of read_vec3_accessor
    const char* accessor_text;  // of the map bake's texts
  };
  // The data is six floats, 24 bytes. A count of 100000000 would ask for 1.2 GB, and the view
  // offset near 2^64 is too large even for a signed 64-bit file position. The file and chunk paths
  // report different texts, and each has a second wording for the map bake.
  const Case cases[] = {
      {"offset past the file", false, [](auto& j) { j["accessors"][0]["byteOffset"] = 1000; },
       "Buffer read failed: failed to fill whole buffer", "Accessor read failed: failed to fill whole buffer"},
      {"count past the file", false, [](auto& j) { j["accessors"][0]["count"] = 100000000; },
       "Buffer read failed: failed to fill whole buffer", "Accessor read failed: failed to fill whole buffer"},
      {"offset overflow", false, [](auto& j) { j["bufferViews"][0]["byteOffset"] = 18446744073709551000ull; },
       "Buffer read failed: failed to fill whole buffer", "Accessor read failed: failed to fill whole buffer"},
      {"count past the chunk", true, [](auto& j) { j["accessors"][0]["count"] = 100000000; },
       "GLB buffer read out of bounds", "Accessor read out of bounds"},
      {"no chunk", true, [](auto&) {}, "Missing embedded GLB bin blob", "Missing embedded GLB blob"},
  };
  for (const auto& c : cases) {
    vv::testkit::TempDir dir;
    GltfBuilder b;
    b.add_values(kFloat, "VEC3", {1, 2, 3, 4, 5, 6});
    c.tweak(b.json());
    std::string bytes = c.glb ? b.glb_bytes() : b.gltf_text("w.bin");
    // For the "no chunk" case the document is parsed from plain JSON and its buffer URI is cleared
    // below. That leaves a buffer with neither a file nor a chunk behind it.
    if (c.glb && std::string_view(c.error).starts_with("Missing")) bytes = b.gltf_text("w.bin");
    vv::testkit::write_file(dir / "w.bin", b.bin());
    auto doc = gltf::parse_gltf_document(bytes);
    ASSERT_TRUE(doc) << c.name << ": " << doc.error();
    if (c.glb) doc->model.buffers[0].uri.clear();  // the buffer names no file
    auto files = gltf::load_gltf_buffer_file(*doc, dir.path());
    ASSERT_TRUE(files) << files.error();
    // Counting starts after the document is parsed and the files are opened, so the limit below
    // covers just the two failing reads.
    vv::testkit::CountAllocations counting;
    EXPECT_EQ(gltf::read_vec3_accessor(*doc, *files, 0).error(), c.error) << c.name;
    // The same range through the raw byte call, with the map bake's texts passed in to replace the
    // default wording.
    EXPECT_EQ(gltf::gltf_accessor_bytes(*doc, *files, 0, gltf::kAccessorReadTexts).error(), c.accessor_text)
        << c.name;
    EXPECT_LT(counting.so_far().bytes, 1024u) << c.name << ": only the error texts are allocated";
    // A read refused for its range is not counted as a read.
    EXPECT_EQ(files->accessor_reads, 0u) << c.name;
  }
}

// Reads an embedded image's view straight from the chunk, then fails it once by the cap and once
// by the range.
TEST(GltfBuffers, BufferViewBytesFromTheChunkWithinTheirCap) {
  GltfBuilder b;
  b.add_embedded_png(3, 2, {1, 2, 3, 255});
  auto doc = gltf::parse_gltf_document(b.glb_bytes());
  ASSERT_TRUE(doc) << doc.error();
  gltf::GltfBufferFiles files;
  // The list runs parallel to the document's buffers, so the chunk's buffer needs an entry even
  // though there is no file to open.
  files.files.emplace_back();  // the BIN chunk
  auto bytes = gltf::gltf_buffer_view_bytes(*doc, files, 0, 1 << 20);
  ASSERT_TRUE(bytes) << bytes.error();
  const std::string png = vv::testkit::png_bytes(3, 2, {1, 2, 3, 255});
  // Compared in full, so padding after the image in the chunk must not leak into the view's bytes.
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), png);
  // A PNG signature alone takes 8 bytes and the chunks after it far more than 2, so this cap is
  // certain to be too small.
  EXPECT_EQ(gltf::gltf_buffer_view_bytes(*doc, files, 0, 10).error(), "buffer view larger than 10 bytes");
  // The length is unchanged and still under the cap, so only the moved offset can cause the
  // failure: 1 MiB is far beyond this small chunk.
  doc->model.bufferViews[0].byteOffset = 1 << 20;
  EXPECT_EQ(gltf::gltf_buffer_view_bytes(*doc, files, 0, 1 << 20).error(), "GLB buffer read out of bounds");
}

TEST(GltfAccessors, ShortFileFailsTheRead) {
  vv::testkit::TempDir dir;
  GltfBuilder b;
  b.add_values(kFloat, "VEC3", {1, 2, 3, 4, 5, 6});
  auto [doc, files] = load(b, dir);
  // Cuts the file after it was opened at 24 bytes. With 20 left, five of the six floats remain and
  // the last one cannot be read.
  std::filesystem::resize_file(dir / "w.bin", 20);
  // The size checked is the one the open saw; the read itself then comes up short.
  vv::testkit::CountAllocations counting;
  EXPECT_EQ(gltf::read_vec3_accessor(doc, files, 0).error(), "Buffer read failed: failed to fill whole buffer");
  // The range check passes here, so room for the 24 bytes may be allocated on top of the allowance
  // for the error text.
  EXPECT_LT(counting.so_far().bytes, 24u + 1024u);
}

}  // namespace gltf_reading_test
