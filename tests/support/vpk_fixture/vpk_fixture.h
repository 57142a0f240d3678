#pragma once
// Writes VPK archives and compiled script resources for tests, field by field, so that a test
// can state exactly what it feeds the readers (broken records included).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vv::test {

struct VpkFixtureEntry {
  std::string extension = " ";
  std::string directory = " ";
  std::string name;
  std::string preload;    // stored in the tree after the record
  std::string remainder;  // stored in the data section after the tree
  std::optional<uint32_t> crc;     // default: CRC-32 of preload + remainder
  std::optional<uint32_t> offset;  // default: where the remainder lands in the data section
  std::optional<uint32_t> length;  // default: the remainder's size
  std::optional<uint16_t> preload_size;  // default: the preload's size
  uint16_t archive_index = 0x7FFF;
  uint16_t terminator = 0xFFFF;
};

// The entry of a path "dir/name.ext" with its contents in the preload.
VpkFixtureEntry vpk_file(std::string_view path, std::string contents);

struct VpkFixture {
  uint32_t signature = 0x55AA1234;
  uint32_t version = 2;
  // Grouped by extension, then directory, in order of first appearance.
  std::vector<VpkFixtureEntry> entries;
  std::optional<std::string> raw_tree;     // replaces the tree built from the entries
  std::optional<uint32_t> tree_size;       // default: the tree's size
  std::string trailing;                    // bytes after the data section
};

// The tree of the fixture's entries (closing NULs included) and its data section.
std::pair<std::string, std::string> vpk_fixture_tree(const VpkFixture& fixture);
std::string write_vpk_fixture(const VpkFixture& fixture);

// A compiled script resource: a 16-byte header, `blocks_before` other block records, the DATA
// record, then the DATA contents and `trailing` bytes.
std::string vjs_resource(std::string_view data, size_t blocks_before = 1, std::string_view trailing = {});

// Little-endian fields.
void put_u16(std::string& out, uint16_t v);
void put_u32(std::string& out, uint32_t v);
uint32_t get_u32(std::string_view bytes, size_t at);

// A single-file addon archive (version 2) holding `contents` as one file: what a player imports.
std::string sample_addon_vpk(std::string_view contents);

// A bridge archive with its compiled script (holding `old_script`) and a layout file.
std::string sample_bridge_vpk(std::string_view old_script = "old", uint32_t version = 2);

}  // namespace vv::test
