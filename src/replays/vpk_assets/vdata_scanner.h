#pragma once
// A forgiving scanner for the decompiled hero and ability definitions (KV3 text): the
// top-level objects with their own scalar members, and a field look-up along "_base" chains.
// It never fails: what it cannot use it skips. Nested objects and array elements never become
// fields; comments ("//", "/* */", "<!-- -->") count as white space.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vv {

struct VdataBlock {
  std::string name;                                     // the key that opened it, as written
  std::unordered_map<std::string, std::string> fields;  // a repeated key keeps its later value
};

// Blocks by their ASCII-lower-cased name.
using VdataBlockTable = std::unordered_map<std::string, VdataBlock>;

// The blocks in the order their closing braces appear; a block whose brace never closes is
// dropped.
std::vector<VdataBlock> parse_vdata_text(std::string_view text);

// The position after white space and comments from `pos`.
size_t skip_vdata_space(std::string_view text, size_t pos);

// The later of two blocks with the same lower-cased name wins.
VdataBlockTable make_vdata_block_table(const std::vector<VdataBlock>& blocks);

// The block's own value of `key`, else the first one along its "_base" chain (names matched
// ignoring ASCII case, at most four steps, a cycle ends the search).
std::optional<std::string> vdata_string_field(const VdataBlock& block, const VdataBlockTable& table,
                                              std::string_view key);

}  // namespace vv
