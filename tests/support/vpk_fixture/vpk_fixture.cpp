/*
 * Assembles VPK archives and compiled script resources as byte strings in memory. A path becomes
 * an entry, the entries become a directory tree plus a data section, and the writer puts a header
 * in front and the trailing bytes behind. Optional fields replace computed values only in the
 * bytes written, so a test can declare a size, offset or checksum that disagrees with the
 * contents.
 */
#include "tests/support/vpk_fixture/vpk_fixture.h"

#include <zlib.h>

#include <algorithm>
#include <map>

namespace vv::test {

void put_u16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t get_u32(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  // Goes from the highest byte down, so 34 12 AA 55 gives 0x55AA1234. The cast to unsigned char
  // keeps bytes above 0x7F from sign-extending over the higher bits. The caller must make sure
  // that four bytes exist from `at`.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

VpkFixtureEntry vpk_file(std::string_view path, std::string contents) {
  VpkFixtureEntry e;
  std::string_view file = path;
  // Without a slash the directory keeps its default of one space.
  if (size_t slash = path.rfind('/'); slash != std::string_view::npos) {
    e.directory = std::string(path.substr(0, slash));
    file = path.substr(slash + 1);
  }
  e.name = std::string(file);
  // Splits at the last dot, so "a.b.txt" has the name "a.b". A dot in first place does not count:
  // ".hidden" stays whole as the name and its extension remains a space.
  if (size_t dot = file.rfind('.'); dot != std::string_view::npos && dot > 0) {
    e.name = std::string(file.substr(0, dot));
    e.extension = std::string(file.substr(dot + 1));
  }
  e.preload = std::move(contents);
  return e;
}

std::pair<std::string, std::string> vpk_fixture_tree(const VpkFixture& fixture) {
  // First-appearance order of extensions and directories.
  std::vector<std::string> extensions;
  // The map sorts its keys, so the vector above carries the order of the extensions and the map
  // only looks up their directories.
  std::map<std::string, std::vector<std::string>> directories;
  for (const auto& e : fixture.entries) {
    if (!directories.count(e.extension)) extensions.push_back(e.extension);
    auto& dirs = directories[e.extension];
    if (std::find(dirs.begin(), dirs.end(), e.directory) == dirs.end()) dirs.push_back(e.directory);
  }
  std::string tree, data;
  for (const auto& ext : extensions) {
    tree += ext;
    tree.push_back('\0');
    for (const auto& dir : directories[ext]) {
      tree += dir;
      tree.push_back('\0');
      for (const auto& e : fixture.entries) {
        if (e.extension != ext || e.directory != dir) continue;
        tree += e.name;
        tree.push_back('\0');
        const std::string whole = e.preload + e.remainder;
        const uint32_t crc = e.crc.value_or(static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(whole.data()), static_cast<uInt>(whole.size()))));
        put_u32(tree, crc);
        put_u16(tree, e.preload_size.value_or(static_cast<uint16_t>(e.preload.size())));
        put_u16(tree, e.archive_index);
        // data.size() is read before this remainder is appended, so it is the remainder's start:
        // remainders of 5 and 3 bytes get offsets 0 and 5.
        put_u32(tree, e.offset.value_or(e.remainder.empty() ? 0 : static_cast<uint32_t>(data.size())));
        put_u32(tree, e.length.value_or(static_cast<uint32_t>(e.remainder.size())));
        put_u16(tree, e.terminator);
        tree += e.preload;
        data += e.remainder;
      }
      // An empty string ends each level: the files of a directory here, then the directories of an
      // extension, then the extensions. That is why a missing directory or extension is written as
      // a space, and why a fixture without entries still gives a tree of one NUL.
      tree.push_back('\0');
    }
    tree.push_back('\0');
  }
  tree.push_back('\0');
  return {tree, data};
}

std::string write_vpk_fixture(const VpkFixture& fixture) {
  auto [tree, data] = vpk_fixture_tree(fixture);
  // Only the tree is replaced; the data section still comes from the entries.
  if (fixture.raw_tree) tree = *fixture.raw_tree;
  std::string out;
  put_u32(out, fixture.signature);
  put_u32(out, fixture.version);
  put_u32(out, fixture.tree_size.value_or(static_cast<uint32_t>(tree.size())));
  // Version 2 adds four size fields, making the header 28 bytes instead of 12. Only the data
  // section's size is filled in.
  if (fixture.version == 2) {
    put_u32(out, static_cast<uint32_t>(data.size()));
    put_u32(out, 0);
    put_u32(out, 0);
    put_u32(out, 0);
  }
  out += tree;
  out += data;
  out += fixture.trailing;
  return out;
}

std::string vjs_resource(std::string_view data, size_t blocks_before, std::string_view trailing) {
  const uint32_t table_offset = 8;  // the table starts at byte 16
  const uint32_t count = static_cast<uint32_t>(blocks_before + 1);
  const size_t table_end = 16 + 12 * count;
  std::string out;
  put_u32(out, static_cast<uint32_t>(table_end + data.size() + trailing.size()));
  put_u32(out, 12);  // header fields the patch keeps
  put_u32(out, table_offset);
  put_u32(out, count);
  for (size_t i = 0; i < blocks_before; ++i) {
    const size_t record = 16 + 12 * i;
    out += "RED2";
    // Offsets count from the field that holds them, 4 bytes into the record. With one block before
    // DATA the table ends at 40: this record at 16 stores 40 - 20 = 20, and the DATA record at 28
    // stores 40 - 32 = 8.
    put_u32(out, static_cast<uint32_t>(table_end - (record + 4)));  // an empty block at the table's end
    put_u32(out, 0);
  }
  const size_t record = 16 + 12 * blocks_before;
  out += "DATA";
  put_u32(out, static_cast<uint32_t>(table_end - (record + 4)));
  put_u32(out, static_cast<uint32_t>(data.size()));
  out += data;
  out += trailing;
  return out;
}

std::string sample_bridge_vpk(std::string_view old_script, uint32_t version) {
  VpkFixture f;
  f.version = version;
  f.entries.push_back(vpk_file("panorama/scripts/vt_live_bridge.vjs_c", vjs_resource(old_script)));
  f.entries.push_back(vpk_file("panorama/layout/vt_live_bridge.xml", "<root/>"));
  return write_vpk_fixture(f);
}

std::string sample_addon_vpk(std::string_view contents) {
  VpkFixture fixture;
  fixture.entries.push_back(vpk_file("scripts/mod.txt", std::string(contents)));
  return write_vpk_fixture(fixture);
}

}  // namespace vv::test
