#pragma once
// Name tests over the players of a live bridge line.
#include <span>
#include <string_view>

#include "src/log_watcher/bridge_payloads.h"

namespace vv {

// Some player has both a name and a hero name that, trimmed, equal `text` exactly.
bool any_roster_entry_named(std::span<const RawLivePlayer> players, std::string_view text);

// Some player's trimmed name is exactly the bot placeholder "Bot1".
bool roster_has_bot_placeholder(std::span<const RawLivePlayer> players);

}  // namespace vv
