#include "src/vpk_builder/vpk_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/vpk_fixture/vpk_fixture.h"

using namespace std::string_literals;

namespace vv {
namespace {

using test::VpkFixture;
using test::vpk_file;
using test::write_vpk_fixture;
using Paths = std::vector<std::string>;

TEST(VpkReader, ListsThe108ByteArchiveWithoutLookingPastTheTree) {
  VpkFixture f;
  f.entries.push_back(vpk_file("a/b.txt", "abc"));
  f.trailing = std::string(48, '\xEE');
  const std::string bytes = write_vpk_fixture(f);
  ASSERT_EQ(bytes.size(), 108u);
  EXPECT_EQ(test::get_u32(bytes, 8), 32u);
  EXPECT_EQ(parse_vpk_tree(bytes), Paths{"a/b.txt"});
}

TEST(VpkReader, EmptyTreeGivesNoPaths) {
  VpkFixture f;
  f.raw_tree = std::string(1, '\0');
  EXPECT_EQ(parse_vpk_tree(write_vpk_fixture(f)), Paths{});
}

TEST(VpkReader, VersionOneTreeStartsAtByte12) {
  VpkFixture f;
  f.version = 1;
  f.entries.push_back(vpk_file("x/y.z", "q"));
  const std::string bytes = write_vpk_fixture(f);
  EXPECT_EQ(bytes.substr(12, 2), "z\0"s);
  EXPECT_EQ(parse_vpk_tree(bytes), Paths{"x/y.z"});
}

TEST(VpkReader, PlaceholdersAndStoredCaseMakeThePath) {
  struct Case {
    const char* extension;
    const char* directory;
    const char* name;
    const char* path;
  } cases[] = {
      {" ", " ", "readme", "readme"},
      {"txt", " ", "readme", "readme.txt"},
      {" ", "docs", "readme", "docs/readme"},
      {"vjs_c", "Panorama/Scripts", "X", "Panorama/Scripts/X.vjs_c"},
      {"txt", "a\\b", "c", "a\\b/c.txt"},
  };
  for (const auto& c : cases) {
    VpkFixture f;
    test::VpkFixtureEntry e;
    e.extension = c.extension;
    e.directory = c.directory;
    e.name = c.name;
    f.entries.push_back(e);
    EXPECT_EQ(parse_vpk_tree(write_vpk_fixture(f)), Paths{c.path}) << c.path;
  }
}

TEST(VpkReader, KeepsTreeOrderAndDuplicates) {
  VpkFixture f;
  for (const char* p : {"z/b.txt", "a/a.txt", "z/b.txt", "m.cfg"}) f.entries.push_back(vpk_file(p, ""));
  EXPECT_EQ(parse_vpk_tree(write_vpk_fixture(f)), (Paths{"z/b.txt", "z/b.txt", "a/a.txt", "m.cfg"}));
}

// One header, a tree of the given bytes, `extra` bytes after it.
std::string with_tree(std::string tree, std::string extra = {}, uint32_t version = 2) {
  VpkFixture f;
  f.version = version;
  f.raw_tree = std::move(tree);
  f.trailing = std::move(extra);
  return write_vpk_fixture(f);
}

// The name "b" of extension "txt" and directory "a", then `record_and_rest`.
std::string entry_tree(const std::string& record_and_rest) { return "txt\0a\0b\0"s + record_and_rest; }

std::string record(uint16_t preload, uint16_t terminator) {
  std::string r;
  test::put_u32(r, 0);
  test::put_u16(r, preload);
  test::put_u16(r, 0x7FFF);
  test::put_u32(r, 0);
  test::put_u32(r, 0);
  test::put_u16(r, terminator);
  return r;
}

TEST(VpkReader, RefusesBrokenArchivesWithTheirTexts) {
  std::string header_only;
  test::put_u32(header_only, 0x55AA1234);
  test::put_u32(header_only, 2);
  test::put_u32(header_only, 0);
  std::string bad_signature = with_tree(std::string(1, '\0'));
  bad_signature[0] = '\xAB';
  bad_signature[1] = bad_signature[2] = bad_signature[3] = '\0';
  std::string version_three = with_tree(std::string(1, '\0'));
  version_three[4] = 3;
  std::string tree_too_long = with_tree(std::string(1, '\0'));
  tree_too_long[8] = 2;

  struct Case {
    std::string name;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"eleven bytes", std::string(11, '\0'), "File too small to be a VPK"},
      {"signature", bad_signature, "Invalid VPK signature: 0x000000AB"},
      {"version", version_three, "Unsupported VPK version: 3"},
      {"v2 header cut", header_only + "\0\0\0\0"s, "Truncated VPK directory tree"},
      {"tree past the file", tree_too_long, "Truncated VPK directory tree"},
      {"string without NUL", with_tree("txt", "\0\0"s), "Unexpected EOF reading VPK string: failed to fill whole buffer"},
      {"bad byte", with_tree("a\xFF\0"s), "Invalid UTF-8 in VPK tree: invalid utf-8 sequence of 1 bytes from index 1"},
      {"broken sequence", with_tree("\xE2\x82\x41\0"s),
       "Invalid UTF-8 in VPK tree: invalid utf-8 sequence of 2 bytes from index 0"},
      {"sequence cut by NUL", with_tree("ab\xE2\x82\0"s), "Invalid UTF-8 in VPK tree: incomplete utf-8 byte sequence from index 2"},
      {"record cut", with_tree(entry_tree(record(0, 0xFFFF).substr(0, 17))),
       "Truncated VPK entry metadata: failed to fill whole buffer"},
      {"terminator", with_tree(entry_tree(record(0, 0x1234) + "\0\0\0"s)), "Unexpected VPK entry terminator: 0x1234"},
      {"short terminator", with_tree(entry_tree(record(0, 0x00FF) + "\0\0\0"s)), "Unexpected VPK entry terminator: 0x00FF"},
      {"preload one past", with_tree(entry_tree(record(4, 0xFFFF) + "abc"), "d\0\0\0"s),
       "VPK preload extends past directory tree"},
      {"preload to the end", with_tree(entry_tree(record(3, 0xFFFF) + "abc"), "\0\0\0"s),
       "Unexpected EOF reading VPK string: failed to fill whole buffer"},
  };
  for (const auto& c : cases) {
    auto r = parse_vpk_tree(c.bytes);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

TEST(VpkReader, CstringLeavesThePositionPastTheNul) {
  const std::string tree = "ab\0\0x"s;
  VpkCursor c{tree, 0};
  EXPECT_EQ(read_vpk_cstring(c), "ab");
  EXPECT_EQ(c.pos, 3u);
  EXPECT_EQ(read_vpk_cstring(c), "");
  EXPECT_EQ(c.pos, 4u);
  EXPECT_FALSE(read_vpk_cstring(c));
  EXPECT_EQ(c.pos, tree.size());
}

}  // namespace
}  // namespace vv
