#pragma once
// Rebuilds a bridge VPK: re-reads every entry (CRC checked), puts the bridge script into each
// compiled bridge script (".vjs_c" DATA block) and writes one single-file VPK v2 with its MD5
// section. Everything happens in memory; nothing is read from or written to disk.
//
// Output layout: header (0x55AA1234, 2, tree size T, data size D, 0, 48, 0), the tree, the
// data section (remainders past 65,535 preload bytes, back to back), MD5 of the tree, 16 zero
// bytes, MD5 of everything before it. Extensions and directories sorted by bytes; names keep
// the source order.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"

namespace vv {

// An entry path as the tree lists it and the entry's complete contents.
struct VpkSourceEntry {
  std::string path;
  std::string contents;
};

// Leading "/" removed, then every "\" turned into "/".
std::string normalize_vpk_path(std::string_view path);

// A compiled script entry of the bridge: the ASCII-lower-cased path ends with ".vjs_c" and
// holds "vt_live_bridge" or "hlx_live_bridge".
bool is_bridge_script_entry(std::string_view path);

// Preload bytes followed by the same-file remainder of the first entry whose stored path
// equals `wanted_path`. Errors: "Expected VPK v2", "Entry lives in external pak chunk",
// "VPK entry data out of bounds", "CRC mismatch for {}: expected 0x{:08X}, got 0x{:08X}",
// "Entry not found in VPK: {}", or the tree walk's own texts.
Result<std::string> read_vpk_entry(std::string_view source, std::string_view wanted_path);

// The resource with its DATA contents replaced by `script`, zero-padded so the file ends on a
// 16-byte boundary from the DATA start; total size at offset 0 and the DATA size (the script's
// length) rewritten, every other byte before the DATA contents kept.
Result<std::string> replace_vjs_data_block(std::string_view resource, std::string_view script);

// The single-file VPK v2 of the entries, in the layout above.
Result<std::string> write_single_file_vpk(const std::vector<VpkSourceEntry>& entries);

// The rebuilt archive; none when no bridge entry exists or every one already holds exactly
// what the patch would produce.
Result<std::optional<std::string>> build_bridge_vpk(std::string_view source, std::string_view script);
Result<std::optional<std::string>> build_bridge_vpk(std::string_view source);

}  // namespace vv
