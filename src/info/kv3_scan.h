#pragma once
// Cuts the KV3 text that Source2Viewer-CLI writes for the game's definitions, without parsing it
// into a tree. Two finders return a braced block (a view into the text), three the value of the
// first line that assigns one to a key. None fails: absence is a normal result. Each scans its
// input once from the start, with no recursion.
//
// Blocks: the first "{" at or after the needle, through its matching "}"; braces inside
// double-quoted texts do not count, and a backslash escapes the next character inside a text
// only. Unbalanced braces give nothing.
//
// Lines: split at line feeds (one carriage return before each dropped), trimmed of Unicode white
// space; a line counts only when it starts with the key followed by " =". Its value is the rest,
// trimmed, with every double quote at either end removed, trimmed again. The first line whose
// value passes the finder's test wins, in whatever nested block it stands.
#include <optional>
#include <string>
#include <string_view>

namespace vv {

// The block after the first occurrence of `needle` (a plain substring).
std::optional<std::string_view> kv3_block_after(std::string_view text, std::string_view needle);
// The block of the first entry written as a tab, `name` and " =" (at any depth of one tab or
// more; "hero_a" does not match "hero_a_b =").
std::optional<std::string_view> kv3_subsection(std::string_view text, std::string_view name);

// The first non-empty value of `key`.
std::optional<std::string> kv3_find_string(std::string_view text, std::string_view key);
// The first value of `key` that is a decimal number as a whole (optional sign, fraction,
// exponent, "inf", "infinity", "nan").
std::optional<double> kv3_find_number(std::string_view text, std::string_view key);
// The first value of `key` that is exactly "0", "false", "1" or "true".
std::optional<bool> kv3_find_bool(std::string_view text, std::string_view key);

}  // namespace vv
