#pragma once
// Errors in a player's words: what happened and what to do, in a short sentence, with the
// program's own text kept beside it (beneath, or in a tooltip) and written to standard error.
#include <string>
#include <string_view>

#include "src/ui/components/status_line.h"

namespace vv::ui {

struct PlayerError {
  std::string sentence;   // empty when no rule knows the text: show `technical` as it is
  std::string technical;  // the program's text, unchanged
  bool operator==(const PlayerError&) const = default;
};

// The player's words for an error text of the replay reader, the relay list fetch, the game's
// launch or a player's Steam profile; what to do names the window's own places.
PlayerError player_error(std::string_view technical);
// A replay that would not open, from any entry point: a known cause's sentence, else one that
// says the file could not be read and what to do.
PlayerError replay_open_error(std::string_view technical);

// A failed status line: the sentence as its text and the technical text as its detail (or the
// text alone when no rule knows it). The technical text is written to standard error.
StatusLine player_status(std::string_view technical);

}  // namespace vv::ui
