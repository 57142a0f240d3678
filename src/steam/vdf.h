#pragma once
// The reader of Steam's text VDF files (loginusers.vdf, libraryfolders.vdf, registry.vdf):
// quoted keys with a quoted value or a braced block of children.
//
// The text is read line by line, as Steam writes it. A line holds quoted strings and braces;
// anything else outside quotes is skipped, and a line whose first non-blank characters are
// "//" is a comment. Inside quotes a backslash makes the next character literal (an escaped
// quote gives a quote, an escaped backslash one backslash, an escaped n the letter n); a
// string still open at the end of its line is dropped. The strings before a brace or the end
// of a line decide what they are: two strings are a key and its value; one string is the key
// of the block a following "{" opens (on the same line or a later one); three or more are a
// malformed line and are skipped. A "{" without a key opens a block with an empty key, a "}"
// with no block open is ignored, and blocks the text leaves open are kept, marked unclosed.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"

namespace vv {

// Caps on what one text may hold; the reader refuses a text beyond any of them.
struct VdfLimits {
  size_t max_bytes = 4u << 20;
  size_t max_depth = 32;      // blocks inside blocks
  size_t max_nodes = 1u << 18;  // keys, of pairs and blocks together
};

struct VdfNode {
  std::string key;
  std::string value;            // a pair's value
  std::vector<VdfNode> children;  // a block's keys, in file order
  bool is_block = false;
  bool closed = true;  // false: the text ended inside this block

  // The first child whose key equals `name` ignoring ASCII case.
  const VdfNode* child(std::string_view name) const;
  // That child's value when it is a pair.
  std::optional<std::string_view> value_of(std::string_view name) const;

  bool operator==(const VdfNode&) const = default;
};

// The whole text as an unnamed block holding its top-level keys. Errors: "VDF text of {n}
// bytes is over the limit of {max}", "VDF blocks nested deeper than {max}", "VDF text with
// more than {max} keys".
Result<VdfNode> parse_vdf(std::string_view text, const VdfLimits& limits = {});

// The quoted strings of one line, each with its backslash escapes resolved; text outside
// quotes is skipped and a string still open at the end is dropped.
std::vector<std::string> unescape_vdf_value(std::string_view line);

}  // namespace vv
