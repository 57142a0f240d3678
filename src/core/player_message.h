#pragma once
// A text shown to the player: one short sentence saying what happened and what to do, then,
// after the first line break, the technical text it came from (kept for a tooltip and the log).
// Carriers that hold one text pass the joined form unchanged; a view splits it.
#include <string>
#include <string_view>

namespace vv {

struct PlayerMessage {
  std::string_view sentence;
  std::string_view detail;  // empty when the text has no technical part
};

// The text up to the first line break, and the rest.
PlayerMessage split_player_message(std::string_view text);
// "{sentence}\n{detail}", or the sentence alone when the detail is empty.
std::string join_player_message(std::string_view sentence, std::string_view detail);

}  // namespace vv
