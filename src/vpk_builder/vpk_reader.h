#pragma once
// Lists the entry paths of a VPK directory file (versions 1 and 2) from its bytes.
//
// Layout: a 12-byte (v1) or 28-byte (v2) header (signature 0x55AA1234, version, tree size,
// then four v2 section sizes), then the tree: extensions, each with directories, each with
// names; every string NUL-terminated UTF-8, an empty string closing its list. Each name is
// followed by an 18-byte record (CRC, preload size, archive index, offset, length,
// terminator 0xFFFF) and its preload bytes. " " stands for "no extension" and "archive root".
//
// The readers look only at the tree: nothing past header + tree size is read, every count is
// checked against the tree bytes left, nothing is reserved from a stored size.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"

namespace vv {

inline constexpr uint32_t kVpkSignature = 0x55AA1234;
inline constexpr uint16_t kVpkSameFileArchive = 0x7FFF;
inline constexpr uint16_t kVpkEntryTerminator = 0xFFFF;
inline constexpr size_t kVpkEntryRecordSize = 18;
inline constexpr size_t kVpkV2HeaderSize = 28;

// The tree bytes and a position in them; reads never go past the tree's end.
struct VpkCursor {
  std::string_view tree;
  size_t pos = 0;
};

// The bytes up to the next NUL as UTF-8 text; the position ends past the NUL.
// "Unexpected EOF reading VPK string: failed to fill whole buffer",
// "Invalid UTF-8 in VPK tree: {utf-8 fault}".
Result<std::string> read_vpk_cstring(VpkCursor& cursor);

// One entry as the tree stores it.
struct VpkTreeEntry {
  std::string_view extension;
  std::string_view directory;
  std::string_view name;
  uint32_t crc = 0;
  uint16_t archive_index = 0;
  uint32_t offset = 0;
  uint32_t length = 0;
  std::string_view preload;
};

// Walks the tree in stored order; `visit` returns false to stop early. Errors are those of
// parse_vpk_tree's walk (strings, records, preloads).
Status walk_vpk_tree(std::string_view tree, const std::function<bool(const VpkTreeEntry&)>& visit);

// The header and tree checks of parse_vpk_tree; on success the tree bytes.
Result<std::string_view> vpk_tree_bytes(std::string_view file);

// The stored path of an entry: name, ".ext" unless the extension is " ", "dir/" in front
// unless the directory is " ". Case and separators as stored.
std::string vpk_entry_path(std::string_view extension, std::string_view directory, std::string_view name);

// Every entry path in tree order, or the first error.
Result<std::vector<std::string>> parse_vpk_tree(std::string_view file);

}  // namespace vv
