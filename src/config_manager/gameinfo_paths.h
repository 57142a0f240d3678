#pragma once
// The addons search path of gameinfo.gi: removing the lines that this or another mod tool
// added, and inserting the program's own "Game citadel/addons" line before the plain citadel
// line. Pure text operations; the line ending is "\r\n" when the input holds one anywhere, else
// "\n", and a final newline is kept.
#include <string>
#include <string_view>

namespace vv {

inline constexpr std::string_view kAddonsSearchPathLine = "\t\t\tGame\t\t\t\tcitadel/addons";

// Drops every line whose ASCII-lower-cased text holds "citadel/addons", "citadel/deadworks" or
// "hlx mod manager".
std::string strip_foreign_search_paths(std::string_view text);

// The input unchanged when it names "citadel/addons" anywhere (any case); else the addons line
// inserted before the first trimmed line that starts with Game or "Game" and holds "citadel"
// but neither "citadel_" nor "citadel/".
std::string add_addons_search_path(std::string_view text);

}  // namespace vv
