#pragma once
// A player's Steam name as every view shows it: an empty name is one not known yet (its ask
// failed or was not answered), shown as "—" until it comes, never as an invented label.
#include <string_view>

namespace vv {

inline constexpr std::string_view kUnknownPlayerName = "\u2014";

inline std::string_view shown_player_name(std::string_view name) {
  return name.empty() ? kUnknownPlayerName : name;
}

}  // namespace vv
