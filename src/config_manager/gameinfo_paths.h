#pragma once
// The addons search path of gameinfo.gi: removing the lines that this or another mod tool
// added, and inserting the program's own "Game citadel/addons" line before the plain citadel
// line. Pure text operations; the line ending is "\r\n" when the input holds one anywhere, else
// "\n", and a final newline is kept.
#include <string>
#include <string_view>

#include "src/core/result.h"

namespace vv {

inline constexpr std::string_view kAddonsSearchPathLine = "\t\t\tGame\t\t\t\tcitadel/addons";

// Drops every line whose ASCII-lower-cased text holds "citadel/addons", "citadel/deadworks" or
// "hlx mod manager".
std::string strip_foreign_search_paths(std::string_view text);

// A search path is a line inside the SearchPaths block whose first token is the key Game (quotes
// optional, any case) followed by white space; text after "//" is a comment. The input unchanged
// when such a line already holds citadel/addons; else the addons line inserted before the first
// one whose value is exactly citadel. A file without a SearchPaths block or without that line
// cannot be changed safely: the error says which.
Result<std::string> add_addons_search_path(std::string_view text);

}  // namespace vv
