/*
 * Takes a VPK v2 apart in memory and packs its entries into a new single-file archive with the
 * bridge script swapped in. build_bridge_vpk lists the paths, reads each entry in full through
 * read_vpk_entry, patches the matching ones with replace_vjs_data_block and gives the whole list
 * to write_single_file_vpk. The writer works out offsets, preload sizes and checksums anew from
 * the contents, so none of the source's are carried over. The first error ends the run and is
 * passed up.
 */
#include "src/vpk_builder/vpk_writer.h"

#include <cstdint>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "src/core/text.h"
#include "src/vpk_builder/bridge_script.h"
#include "src/vpk_builder/checksums.h"
#include "src/vpk_builder/vpk_reader.h"

namespace vv {
namespace {

// Sizes and offsets are stored in 32 bits. The limit is a 64-bit value so that it is compared
// before a size is narrowed.
constexpr uint64_t kU32Max = 0xFFFFFFFFu;
// The preload length is a 16-bit field of the tree record, so longer contents must spill into the
// data section.
constexpr size_t kMaxPreload = 0xFFFF;

// Going through unsigned char keeps bytes from 0x80 up from sign-extending over the higher ones.
// The bytes 34 12 AA 55 give 0x55AA1234. The caller must have checked that four bytes are there.
uint32_t le32(const char* p) {
  return static_cast<uint32_t>(static_cast<unsigned char>(p[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(p[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(p[2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(p[3])) << 24;
}
void put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void set32(std::string& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
// The view borrows the digest's bytes and is valid only while the digest lives.
std::string_view digest_view(const Md5Digest& d) {
  return {reinterpret_cast<const char*>(d.data()), d.size()};
}

// Directory and (name, extension) of a normalized path.
struct SplitPath {
  // Views into the path given to split_vpk_path, or onto a literal " "; that path must outlive
  // them.
  std::string_view directory, name, extension;
};
// A single space stands for a missing directory or extension, because an empty string ends a list
// in the tree. "a/b.txt" gives "a", "b", "txt"; "readme" gives " ", "readme", " ".
SplitPath split_vpk_path(std::string_view path) {
  SplitPath s;
  std::string_view file = path;
  s.directory = " ";
  if (size_t slash = path.rfind('/'); slash != std::string_view::npos) {
    s.directory = path.substr(0, slash);
    file = path.substr(slash + 1);
  }
  s.name = file;
  s.extension = " ";
  // A dot at the start or the end of the file name splits nothing, so ".cfg" and "name." stay
  // whole. "a.b.c" splits at the last dot into "a.b" and "c".
  if (size_t dot = file.rfind('.'); dot != std::string_view::npos && dot != 0 && dot + 1 < file.size()) {
    s.name = file.substr(0, dot);
    s.extension = file.substr(dot + 1);
  }
  return s;
}

}  // namespace

std::string normalize_vpk_path(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

// The whole path is searched, so a directory name holding one of the markers counts too.
bool is_bridge_script_entry(std::string_view path) {
  const std::string lower = ascii_lower(path);
  return lower.ends_with(".vjs_c") &&
         (lower.find("vt_live_bridge") != std::string::npos || lower.find("hlx_live_bridge") != std::string::npos);
}

Result<std::string> read_vpk_entry(std::string_view source, std::string_view wanted_path) {
  if (source.size() < kVpkV2HeaderSize || le32(source.data()) != kVpkSignature || le32(source.data() + 4) != 2)
    return fail("Expected VPK v2");
  auto tree = vpk_tree_bytes(source);
  if (!tree) return fail(std::move(tree.error()));
  // Entry offsets count from here, the first byte after the tree.
  const uint64_t data_start = kVpkV2HeaderSize + tree->size();

  // An unset optional means that no path matched; a set one holds either the contents or the
  // reason the matching entry could not be used.
  std::optional<Result<std::string>> found;
  auto walked = walk_vpk_tree(*tree, [&](const VpkTreeEntry& e) {
    if (vpk_entry_path(e.extension, e.directory, e.name) != wanted_path) return true;
    if (e.archive_index != kVpkSameFileArchive) {
      found = fail("Entry lives in external pak chunk");
      return false;
    }
    std::string contents(e.preload);
    if (e.length != 0) {
      // data_start makes this a 64-bit sum. The check has to come before substr, which throws on a
      // start past the end and silently shortens a count that runs over.
      if (data_start + e.offset + e.length > source.size()) {
        found = fail("VPK entry data out of bounds");
        return false;
      }
      contents.append(source.substr(data_start + e.offset, e.length));
    }
    // The checksum covers preload and remainder together, so it is taken once both are joined.
    const uint32_t crc = crc32_of(contents);
    if (crc != e.crc)
      found = fail(fmt::format("CRC mismatch for {}: expected 0x{:08X}, got 0x{:08X}", wanted_path, e.crc, crc));
    else
      found = std::move(contents);
    return false;
  });
  if (!walked) return fail(std::move(walked.error()));
  if (!found) return fail(fmt::format("Entry not found in VPK: {}", wanted_path));
  return std::move(*found);
}

Result<std::string> replace_vjs_data_block(std::string_view resource, std::string_view script) {
  if (resource.size() < 16) return fail("Compiled .vjs_c file too short");
  const uint64_t table_offset = le32(resource.data() + 8);
  const uint64_t block_count = le32(resource.data() + 12);
  // The table offset counts from byte 8, where that field itself sits, and a record takes 12
  // bytes. Offset 8 with two blocks puts the table at 16 to 40. 64-bit arithmetic holds the
  // largest possible values.
  const uint64_t table_end = 8 + table_offset + 12 * block_count;
  if (table_end > resource.size()) return fail("Compiled .vjs_c block table out of bounds");
  for (uint64_t i = 0; i < block_count; ++i) {
    const uint64_t record = 8 + table_offset + 12 * i;
    if (resource.substr(record, 4) != "DATA") continue;
    // The stored offset counts from its own field, four bytes into the record: a record at 16 with
    // offset 20 has its data at 40.
    const uint64_t start = record + 4 + le32(resource.data() + record + 4);
    if (start < table_end || start > resource.size()) return fail("Compiled .vjs_c DATA offset out of bounds");
    const uint64_t old_size = le32(resource.data() + record + 8);
    // The output ends after the new script, so DATA must be the last block. Up to 16 bytes after
    // the old contents are accepted and dropped.
    if (start + old_size + 16 < resource.size()) return fail("Unexpected trailing blocks after DATA in .vjs_c");
    const uint64_t unpadded = start + script.size();
    // Rounds the whole file size up, not the script's length: a start of 40 and 100 script bytes
    // make 140, padded to 144.
    const uint64_t total = (unpadded + 15) / 16 * 16;
    if (total > kU32Max) return fail(".vjs_c exceeds 4 GiB");
    std::string out;
    out.reserve(total);
    out.append(resource.substr(0, start));
    out.append(script);
    out.resize(total, '\0');
    set32(out, 0, static_cast<uint32_t>(total));
    set32(out, record + 8, static_cast<uint32_t>(script.size()));
    return out;
  }
  return fail("No DATA block found in compiled .vjs_c");
}

Result<std::string> write_single_file_vpk(const std::vector<VpkSourceEntry>& entries) {
  // extension -> directory -> (name, contents) in source order.
  using Names = std::vector<std::pair<std::string, const std::string*>>;
  // The maps sort and gather the entries, so each extension, and each directory under it, is
  // written once. The contents are pointers into `entries`, which must stay unchanged until the
  // tree is written.
  std::map<std::string, std::map<std::string, Names>> groups;
  for (const auto& entry : entries) {
    const std::string path = normalize_vpk_path(entry.path);
    const SplitPath s = split_vpk_path(path);
    // An empty name or directory would read as the end of a list; "maps/" is refused here for its
    // empty name.
    if (s.name.empty() || s.directory.empty()) return fail(fmt::format("VPK entry path has no file name: {}", path));
    // The views point into `path`, which dies with this turn of the loop, so the strings are
    // copied.
    groups[std::string(s.extension)][std::string(s.directory)].emplace_back(std::string(s.name), &entry.contents);
  }

  std::string tree, data;
  for (const auto& [extension, directories] : groups) {
    tree.append(extension).push_back('\0');
    for (const auto& [directory, names] : directories) {
      tree.append(directory).push_back('\0');
      for (const auto& [name, contents] : names) {
        tree.append(name).push_back('\0');
        // 70,000 bytes split into 65,535 of preload and 4,465 in the data section. Contents of up
        // to 65,535 bytes stay in the tree, with offset and remainder 0.
        const size_t preload = std::min(contents->size(), kMaxPreload);
        uint32_t offset = 0;
        if (contents->size() > kMaxPreload) {
          if (data.size() > kU32Max) return fail("VPK payload exceeds 4 GiB");
          // Taken before this entry's remainder is appended below, so it marks where that
          // remainder begins.
          offset = static_cast<uint32_t>(data.size());
        }
        const uint64_t rest = contents->size() - preload;
        if (rest > kU32Max) return fail("VPK entry exceeds 4 GiB");
        put32(tree, crc32_of(*contents));
        put16(tree, static_cast<uint16_t>(preload));
        put16(tree, kVpkSameFileArchive);
        put32(tree, offset);
        put32(tree, static_cast<uint32_t>(rest));
        put16(tree, kVpkEntryTerminator);
        tree.append(*contents, 0, preload);
        if (rest > 0) data.append(*contents, preload, std::string::npos);
      }
      // An empty string closes the names of a directory; the next two close the directories of an
      // extension and the tree itself. With no entries the tree is a single zero byte.
      tree.push_back('\0');
    }
    tree.push_back('\0');
  }
  tree.push_back('\0');
  if (tree.size() > kU32Max) return fail("VPK tree too large");
  if (data.size() > kU32Max) return fail("VPK payload too large");

  std::string out;
  // 76 is the header of seven 4-byte fields plus the 48 bytes of the MD5 section.
  out.reserve(76 + tree.size() + data.size());
  for (uint32_t v : {kVpkSignature, 2u, static_cast<uint32_t>(tree.size()), static_cast<uint32_t>(data.size()), 0u,
                     48u, 0u})
    put32(out, v);
  out.append(tree);
  out.append(data);
  out.append(digest_view(md5_digest(tree)));
  out.append(16, '\0');
  // Hashed only now because it also covers the tree digest and the zero bytes just appended.
  const Md5Digest whole = md5_digest(out);
  out.append(digest_view(whole));
  return out;
}

Result<std::optional<std::string>> build_bridge_vpk(std::string_view source, std::string_view script) {
  auto paths = parse_vpk_tree(source);
  if (!paths) return fail(std::move(paths.error()));
  std::vector<VpkSourceEntry> entries;
  bool changed = false;
  for (auto& path : *paths) {
    auto contents = read_vpk_entry(source, normalize_vpk_path(path));
    if (!contents) return fail(std::move(contents.error()));
    if (is_bridge_script_entry(path)) {
      auto patched = replace_vjs_data_block(*contents, script);
      if (!patched) return fail(std::move(patched.error()));
      // Compared before the move below empties `patched`.
      if (*patched != *contents) changed = true;
      contents = std::move(patched);
    }
    // `path` is moved from here, so this has to stay after its last use in the loop.
    entries.push_back({std::move(path), std::move(*contents)});
  }
  // Reached only after each entry was read and checked, so a damaged entry is an error even when
  // no script would change.
  if (!changed) return std::optional<std::string>{};
  auto bytes = write_single_file_vpk(entries);
  if (!bytes) return fail(std::move(bytes.error()));
  return std::optional<std::string>(std::move(*bytes));
}

Result<std::optional<std::string>> build_bridge_vpk(std::string_view source) {
  return build_bridge_vpk(source, bridge_script_text());
}

}  // namespace vv
