#include "src/vpk_builder/vpk_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/vpk_builder/bridge_script.h"
#include "src/vpk_builder/checksums.h"
#include "src/vpk_builder/vpk_reader.h"
#include "tests/support/vpk_fixture/vpk_fixture.h"

using namespace std::string_literals;

namespace vv {
namespace {

using test::get_u32;
using test::VpkFixture;
using test::vpk_file;
using test::vjs_resource;
using test::write_vpk_fixture;

std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}
std::string hex(const Md5Digest& d) { return hex(std::string_view(reinterpret_cast<const char*>(d.data()), d.size())); }

TEST(Checksums, Md5AndCrcKnownValues) {
  EXPECT_EQ(hex(md5_digest("")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(hex(md5_digest("abc")), "900150983cd24fb0d6963f7d28e17f72");
  Md5Context ctx;
  md5_update(ctx, "a");
  md5_update(ctx, "");
  md5_update(ctx, "bc");
  EXPECT_EQ(hex(md5_finalize(ctx)), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(crc32_of("abc"), 0x352441C2u);
  EXPECT_EQ(crc32_of(""), 0u);
}

TEST(VpkWriter, SingleEntryArchiveByteForByte) {
  auto out = write_single_file_vpk({{"a/b.txt", "abc"}});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(hex(*out),
            "3412aa5502000000200000000000000000000000300000000000000074787400610062"
            "00c24124350300ff7f0000000000000000ffff6162630000008f0da3a6bc49b75b883d"
            "7a60a1d388e5000000000000000000000000000000007a5eefc51aafd394dee26785be"
            "ccec86");
}

TEST(VpkWriter, Md5SectionCoversTreeAndWholeFile) {
  const std::string big(70000, 'q');
  auto out = write_single_file_vpk({{"x/big.bin", big}, {"x/small.bin", "s"}});
  ASSERT_TRUE(out) << out.error();
  const uint32_t t = get_u32(*out, 8), d = get_u32(*out, 12);
  EXPECT_EQ(d, 70000u - 0xFFFFu);
  ASSERT_EQ(out->size(), 76u + t + d);
  EXPECT_EQ(hex(out->substr(28 + t + d, 16)), hex(md5_digest(out->substr(28, t))));
  EXPECT_EQ(out->substr(44 + t + d, 16), std::string(16, '\0'));
  EXPECT_EQ(hex(out->substr(60 + t + d)), hex(md5_digest(out->substr(0, 60 + t + d))));
  EXPECT_EQ(read_vpk_entry(*out, "x/big.bin"), big);
  EXPECT_EQ(read_vpk_entry(*out, "x/small.bin"), "s");
}

// The record written for one entry of the given size.
struct RecordCase {
  size_t size;
  uint16_t preload;
  uint32_t length;
  uint32_t data;
};

TEST(VpkWriter, PreloadHoldsAtMost65535Bytes) {
  const RecordCase cases[] = {{0, 0, 0, 0}, {3, 3, 0, 0}, {65535, 65535, 0, 0}, {65536, 65535, 1, 1}};
  for (const auto& c : cases) {
    const std::string contents(c.size, 'z');
    auto out = write_single_file_vpk({{"f.bin", contents}});
    ASSERT_TRUE(out);
    const std::string_view tree = std::string_view(*out).substr(28, get_u32(*out, 8));
    const size_t record = 4 + 2 + 2;  // "bin\0", " \0", "f\0"
    EXPECT_EQ(get_u32(*out, 12), c.data) << c.size;
    EXPECT_EQ(get_u32(tree, record), crc32_of(contents)) << c.size;
    EXPECT_EQ(static_cast<unsigned char>(tree[record + 4]) | static_cast<unsigned char>(tree[record + 5]) << 8,
              c.preload)
        << c.size;
    EXPECT_EQ(get_u32(tree, record + 8), 0u) << c.size;  // offset: the data section is empty before it
    EXPECT_EQ(get_u32(tree, record + 12), c.length) << c.size;
  }
}

TEST(VpkWriter, SplitsPathsAndRegroupsByteSorted) {
  auto out = write_single_file_vpk({{"z/late.txt", "1"},
                                    {"README", "2"},
                                    {"/lead\\slash.cfg", "3"},
                                    {"a/.hidden", "4"},
                                    {"a/name.", "5"},
                                    {"z/early.txt", "6"},
                                    {"B/up.txt", "7"}});
  ASSERT_TRUE(out) << out.error();
  // " " sorts before letters, upper case before lower case; names keep their order.
  EXPECT_EQ(parse_vpk_tree(*out), (std::vector<std::string>{"README", "a/.hidden", "a/name.", "lead/slash.cfg",
                                                            "B/up.txt", "z/late.txt", "z/early.txt"}));
}

TEST(VjsPatch, ReplacesDataPadsAndRewritesSizes) {
  // Four records before DATA: the table ends, and the contents start, at 16 + 12 * 5.
  const std::string resource = vjs_resource("old", 4, "tail");
  const size_t data_start = 76, data_record = 16 + 12 * 4;
  const std::string script = "var x = 1;\n";
  auto patched = replace_vjs_data_block(resource, script);
  ASSERT_TRUE(patched) << patched.error();
  const size_t total = 96;  // 76 + 11, padded to 16
  ASSERT_EQ(patched->size(), total);
  EXPECT_EQ(get_u32(*patched, 0), total);
  EXPECT_EQ(get_u32(*patched, data_record + 8), script.size());
  EXPECT_EQ(patched->substr(4, data_record + 8 - 4), resource.substr(4, data_record + 8 - 4));
  EXPECT_EQ(patched->substr(data_start, script.size()), script);
  EXPECT_EQ(patched->substr(data_start + script.size()), std::string(total - data_start - script.size(), '\0'));
}

TEST(VjsPatch, DataAtByte80) {
  // A header with a table offset of 12 (table at 20) and five records ends at 80.
  std::string r;
  test::put_u32(r, 0);
  test::put_u32(r, 0);
  test::put_u32(r, 12);
  test::put_u32(r, 5);
  r += "abcd";
  for (int i = 0; i < 4; ++i) {
    r += "RERL";
    test::put_u32(r, 0);
    test::put_u32(r, 0);
  }
  const size_t record = 20 + 12 * 4;
  r += "DATA";
  test::put_u32(r, static_cast<uint32_t>(80 - (record + 4)));
  test::put_u32(r, 3);
  ASSERT_EQ(r.size(), 80u);
  r += "old";
  const std::string script(37, 's');
  auto patched = replace_vjs_data_block(r, script);
  ASSERT_TRUE(patched) << patched.error();
  EXPECT_EQ(patched->size(), 128u);  // 80 + 37 + 11
  EXPECT_EQ(get_u32(*patched, 0), 128u);
  EXPECT_EQ(get_u32(*patched, record + 8), 37u);
  EXPECT_EQ(patched->substr(4, record + 8 - 4), r.substr(4, record + 8 - 4));
}

TEST(VjsPatch, RefusesBrokenResources) {
  std::string table_out = vjs_resource("x");
  table_out[12] = 50;  // block count
  std::string no_data = vjs_resource("x");
  no_data.replace(16 + 12, 4, "TEXT");
  std::string no_blocks = vjs_resource("x");
  no_blocks[12] = 0;
  std::string inside_table = vjs_resource("x");
  inside_table.replace(16 + 12 + 4, 4, std::string(4, '\0'));
  std::string past_end = vjs_resource("x");
  past_end.replace(16 + 12 + 4, 4, "\xFF\x0F\0\0"s);
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"short", std::string(15, '\0'), "Compiled .vjs_c file too short"},
      {"table", table_out, "Compiled .vjs_c block table out of bounds"},
      {"no DATA", no_data, "No DATA block found in compiled .vjs_c"},
      {"no blocks", no_blocks, "No DATA block found in compiled .vjs_c"},
      {"inside table", inside_table, "Compiled .vjs_c DATA offset out of bounds"},
      {"past end", past_end, "Compiled .vjs_c DATA offset out of bounds"},
      {"trailing", vjs_resource("x", 1, std::string(17, 't')), "Unexpected trailing blocks after DATA in .vjs_c"},
  };
  for (const auto& c : cases) {
    auto r = replace_vjs_data_block(c.bytes, "js");
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
  EXPECT_TRUE(replace_vjs_data_block(vjs_resource("x", 1, std::string(16, 't')), "js"));
}

TEST(VpkEntryRead, RefusesWhatItCannotReadWhole) {
  VpkFixture external;
  auto e = vpk_file("a/b.txt", "");
  e.archive_index = 0;
  external.entries.push_back(e);
  VpkFixture beyond;
  auto far = vpk_file("a/b.txt", "ab");
  far.remainder = "cd";
  far.length = 9;
  beyond.entries.push_back(far);
  VpkFixture crc;
  auto bad = vpk_file("a/b.txt", "abc");
  bad.crc = 0x1234;
  crc.entries.push_back(bad);
  VpkFixture v1;
  v1.version = 1;
  v1.entries.push_back(vpk_file("a/b.txt", "abc"));
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"external", write_vpk_fixture(external), "Entry lives in external pak chunk"},
      {"beyond", write_vpk_fixture(beyond), "VPK entry data out of bounds"},
      {"crc", write_vpk_fixture(crc), "CRC mismatch for a/b.txt: expected 0x00001234, got 0x352441C2"},
      {"v1", write_vpk_fixture(v1), "Expected VPK v2"},
  };
  for (const auto& c : cases) {
    auto r = read_vpk_entry(c.bytes, "a/b.txt");
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
  auto missing = read_vpk_entry(write_vpk_fixture(crc), "a/c.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Entry not found in VPK: a/c.txt");
}

TEST(VpkEntryRead, JoinsPreloadAndRemainder) {
  VpkFixture f;
  f.entries.push_back(vpk_file("one.bin", "x"));
  auto e = vpk_file("two.bin", "ab");
  e.remainder = "cdef";
  f.entries.push_back(e);
  EXPECT_EQ(read_vpk_entry(write_vpk_fixture(f), "two.bin"), "abcdef");
}

constexpr const char* kScriptPath = "panorama/scripts/vt_live_bridge.vjs_c";

TEST(BridgeBuild, PatchesEveryBridgeScriptAndCopiesTheRest) {
  VpkFixture f;
  f.entries.push_back(vpk_file(kScriptPath, vjs_resource("old")));
  f.entries.push_back(vpk_file("Panorama/Scripts/HUD/VT_LIVE_BRIDGE.VJS_C", vjs_resource("older", 2)));
  f.entries.push_back(vpk_file("panorama/layout/vt_live_bridge.vxml_c", "layout"));
  auto out = build_bridge_vpk(write_vpk_fixture(f), "js();\n");
  ASSERT_TRUE(out) << out.error();
  ASSERT_TRUE(*out);
  auto script = read_vpk_entry(**out, kScriptPath);
  ASSERT_TRUE(script);
  EXPECT_EQ(*script, *replace_vjs_data_block(vjs_resource("old"), "js();\n"));
  auto upper = read_vpk_entry(**out, "Panorama/Scripts/HUD/VT_LIVE_BRIDGE.VJS_C");
  ASSERT_TRUE(upper);
  EXPECT_EQ(*upper, *replace_vjs_data_block(vjs_resource("older", 2), "js();\n"));
  EXPECT_EQ(read_vpk_entry(**out, "panorama/layout/vt_live_bridge.vxml_c"), "layout");
  // The rebuilt archive already holds the script.
  auto again = build_bridge_vpk(**out, "js();\n");
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
}

TEST(BridgeBuild, NoChangeWithoutBridgeScripts) {
  VpkFixture f;
  f.entries.push_back(vpk_file("readme.txt", "x"));
  auto out = build_bridge_vpk(write_vpk_fixture(f));
  ASSERT_TRUE(out);
  EXPECT_FALSE(*out);
  VpkFixture empty_v1;
  empty_v1.version = 1;
  empty_v1.raw_tree = std::string(1, '\0');
  out = build_bridge_vpk(write_vpk_fixture(empty_v1));
  ASSERT_TRUE(out);
  EXPECT_FALSE(*out);
}

TEST(BridgeBuild, CarriesTheEmbeddedScript) {
  auto out = build_bridge_vpk(test::sample_bridge_vpk());
  ASSERT_TRUE(out && *out);
  auto script = read_vpk_entry(**out, kScriptPath);
  ASSERT_TRUE(script);
  const uint32_t len = get_u32(*script, 16 + 12 + 8);
  EXPECT_EQ(script->substr(16 + 12 * 2, len), bridge_script_text());
}

TEST(BridgeBuild, RefusesSourcesItCannotRebuildWhole) {
  VpkFixture slash;
  auto backslash = vpk_file("x", vjs_resource("old"));
  backslash.directory = "panorama\\scripts";
  backslash.name = "vt_live_bridge";
  backslash.extension = "vjs_c";
  slash.entries.push_back(backslash);
  VpkFixture external;
  auto far = vpk_file(kScriptPath, "");
  far.archive_index = 1;
  external.entries.push_back(far);
  VpkFixture trailing;
  trailing.entries.push_back(vpk_file(kScriptPath, vjs_resource("old", 1, std::string(20, 't'))));
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"backslash", write_vpk_fixture(slash), "Entry not found in VPK: panorama/scripts/vt_live_bridge.vjs_c"},
      {"external", write_vpk_fixture(external), "Entry lives in external pak chunk"},
      {"trailing", write_vpk_fixture(trailing), "Unexpected trailing blocks after DATA in .vjs_c"},
      {"v1", test::sample_bridge_vpk("old", 1), "Expected VPK v2"},
      {"not a vpk", "hello", "File too small to be a VPK"},
  };
  for (const auto& c : cases) {
    auto r = build_bridge_vpk(c.bytes, "js");
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace vv
