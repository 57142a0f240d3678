/*
 * Decodes the directory tree of a VPK held in memory. parse_vpk_tree lets vpk_tree_bytes check the
 * header and cut out the tree, then walk_vpk_tree moves one cursor through it and hands each entry
 * to a callback that builds the path. The strings and preload of an entry are views into the
 * caller's bytes, which must outlive them. A malformed string or record ends the walk with an
 * error, by which time the callback may have seen earlier entries.
 */
#include "src/vpk_builder/vpk_reader.h"

#include <cstring>

#include <fmt/format.h>

#include "src/core/io_error.h"
#include "src/core/text.h"

namespace vv {
namespace {

uint16_t le16(const char* p) {
  // The casts matter where char is signed: a byte FF would otherwise widen to -1 and spoil the
  // upper bits.
  return static_cast<uint16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
}
uint32_t le32(const char* p) {
  return static_cast<uint32_t>(static_cast<unsigned char>(p[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(p[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(p[2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(p[3])) << 24;
}

// The string at the cursor without copying; UTF-8 checked.
Result<std::string_view> read_cstring_view(VpkCursor& c) {
  const size_t start = c.pos;
  const void* nul = c.pos < c.tree.size() ? std::memchr(c.tree.data() + c.pos, 0, c.tree.size() - c.pos) : nullptr;
  if (!nul) {
    c.pos = c.tree.size();
    return fail(fmt::format("Unexpected EOF reading VPK string: {}", kShortRead));
  }
  const size_t end = static_cast<size_t>(static_cast<const char*>(nul) - c.tree.data());
  // The cursor moves on before the UTF-8 check, so text that fails it has still been consumed.
  c.pos = end + 1;
  std::string_view s = c.tree.substr(start, end - start);
  // Pure ASCII needs no further check; the first high byte triggers one check of the whole string.
  for (char ch : s) {
    if (static_cast<unsigned char>(ch) >= 0x80) {
      if (auto fault = utf8_fault_text(s)) return fail("Invalid UTF-8 in VPK tree: " + *fault);
      break;
    }
  }
  return s;
}

}  // namespace

Result<std::string> read_vpk_cstring(VpkCursor& cursor) {
  auto s = read_cstring_view(cursor);
  if (!s) return fail(std::move(s.error()));
  return std::string(*s);
}

Status walk_vpk_tree(std::string_view tree, const std::function<bool(const VpkTreeEntry&)>& visit) {
  VpkCursor c{tree, 0};
  // One entry is reused for the whole walk: extension and directory stay set while the inner loops
  // change the rest.
  VpkTreeEntry e;
  for (;;) {
    auto ext = read_cstring_view(c);
    if (!ext) return fail(std::move(ext.error()));
    if (ext->empty()) return {};
    e.extension = *ext;
    for (;;) {
      auto dir = read_cstring_view(c);
      if (!dir) return fail(std::move(dir.error()));
      if (dir->empty()) break;
      e.directory = *dir;
      for (;;) {
        auto name = read_cstring_view(c);
        if (!name) return fail(std::move(name.error()));
        if (name->empty()) break;
        e.name = *name;
        // The cursor never passes the tree's end, so this subtraction cannot wrap.
        if (tree.size() - c.pos < kVpkEntryRecordSize)
          return fail(fmt::format("Truncated VPK entry metadata: {}", kShortRead));
        const char* r = tree.data() + c.pos;
        const uint16_t terminator = le16(r + 16);
        if (terminator != kVpkEntryTerminator)
          return fail(fmt::format("Unexpected VPK entry terminator: 0x{:04X}", terminator));
        const uint16_t preload = le16(r + 4);
        // With the cursor at 100 and a preload of 50, the tree must hold at least 168 bytes.
        if (c.pos + kVpkEntryRecordSize + preload > tree.size())
          return fail("VPK preload extends past directory tree");
        e.crc = le32(r);
        e.archive_index = le16(r + 6);
        e.offset = le32(r + 8);
        e.length = le32(r + 12);
        e.preload = tree.substr(c.pos + kVpkEntryRecordSize, preload);
        c.pos += kVpkEntryRecordSize + preload;
        // Stopping early counts as success, and the rest of the tree goes unchecked.
        if (!visit(e)) return {};
      }
    }
  }
}

Result<std::string_view> vpk_tree_bytes(std::string_view file) {
  if (file.size() < 12) return fail("File too small to be a VPK");
  const uint32_t signature = le32(file.data());
  if (signature != kVpkSignature) return fail(fmt::format("Invalid VPK signature: 0x{:08X}", signature));
  const uint32_t version = le32(file.data() + 4);
  const uint64_t tree_size = le32(file.data() + 8);
  uint64_t header = 0;
  if (version == 1)
    header = 12;
  else if (version == 2)
    header = kVpkV2HeaderSize;
  else
    return fail(fmt::format("Unsupported VPK version: {}", version));
  // Added in 64 bits: a stored size of 0xFFFFFFFF plus 28 would wrap to 27 in 32 bits and pass.
  if (file.size() < header + tree_size) return fail("Truncated VPK directory tree");
  return file.substr(header, tree_size);
}

std::string vpk_entry_path(std::string_view extension, std::string_view directory, std::string_view name) {
  std::string path;
  path.reserve(directory.size() + name.size() + extension.size() + 2);
  // "txt", "a" and "b" give "a/b.txt"; with " " for both extension and directory only "b" is left.
  if (directory != " ") {
    path.append(directory);
    path.push_back('/');
  }
  path.append(name);
  if (extension != " ") {
    path.push_back('.');
    path.append(extension);
  }
  return path;
}

Result<std::vector<std::string>> parse_vpk_tree(std::string_view file) {
  auto tree = vpk_tree_bytes(file);
  if (!tree) return fail(std::move(tree.error()));
  std::vector<std::string> paths;
  auto walked = walk_vpk_tree(*tree, [&](const VpkTreeEntry& e) {
    paths.push_back(vpk_entry_path(e.extension, e.directory, e.name));
    return true;
  });
  // Paths gathered before the error are dropped, so a caller gets the full list or none.
  if (!walked) return fail(std::move(walked.error()));
  return paths;
}

}  // namespace vv
