#pragma once
// Errors in a player's words: what happened and what to do, in a short sentence, with the
// program's own text kept beside it (beneath, or in a tooltip) and written to standard error.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/records/replay_error.h"
#include "src/ui/components/status_line.h"

namespace vv::ui {

struct PlayerError {
  std::string sentence;   // empty when no rule knows the text: show `technical` as it is
  std::string technical;  // the program's text, unchanged
  bool operator==(const PlayerError&) const = default;
};

// The player's words for an error text of the relay list fetch, the game's launch or a player's
// Steam profile; what to do names the window's own places.
PlayerError player_error(std::string_view technical);
// Where the player of a replay that would not open can act: its folder, whether Settings →
// Replays & Storage → Open Replays Folder opens that folder, whether its match has a row (with
// its replay button) in Hideout & History, and its match id for the Match ID box.
struct ReplayFilePlaces {
  std::string folder;
  bool in_replays_folder = false;
  bool has_history_row = false;
  std::optional<uint64_t> match_id;
  bool operator==(const ReplayFilePlaces&) const = default;
};

// A replay that would not open, from any entry point: the sentence of its kind (where in the file
// a damaged one stops reading), else one that says the file could not be read; what to do names
// only places `places` says there are (the folder by its path, the row's replay button, or a copy
// put back and Watch Replay in the Match ID box). The reader's line is the technical text.
PlayerError replay_open_error(const ReplayError& error, const ReplayFilePlaces& places);

// A failed status line: the sentence as its text and the technical text as its detail (or the
// text alone when no rule knows it). The technical text is written to standard error.
StatusLine player_status(std::string_view technical);

}  // namespace vv::ui
