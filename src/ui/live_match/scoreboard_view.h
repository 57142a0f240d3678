#pragma once
// An opened match as two scoreboard tables, the winner's first, with the versus strip between
// them: each side's souls, lead and K/D/A, the clock, the result, the region, for a kept match
// the return button, and Watch Replay when the match's demo is in the replay library.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/log_watcher/log_watcher_state.h"
#include "src/ui/components/colors.h"
#include "src/ui/components/status_line.h"
#include "src/ui/live_match/scoreboard_rows.h"
#include "src/ui/live_match/team_summary.h"

namespace vv::ui {

struct ScoreboardSide {
  std::string label;  // "FRIENDLY" or "ENEMY"
  std::span<const RosterEntry> rows;
  std::string souls_text;
  std::string kda_text;
  std::optional<std::string> lead_text;
  Rgba color;
  uint32_t souls = 0;
  std::optional<bool> result;  // whether this side won
  std::optional<std::string> lead_percent;
};

// The two sides in drawing order: the enemy first when the friendly side lost, else the friendly.
std::array<ScoreboardSide, 2> scoreboard_sides(const LogWatcherState& view, const TeamSummary& summary);

// W = available width in 320..1340, compact below 900 (the content then scrolls sideways), the
// centring margin, row height (height − 110 compact, else − 98) / 12 in 30..44, and the content
// width Wc = min(available, 1340), at least 900.
struct ScoreboardViewLayout {
  float width = 0;
  bool compact = false;
  float margin = 0;
  float row_height = 0;
  float content_width = 0;
  bool operator==(const ScoreboardViewLayout&) const = default;
};
ScoreboardViewLayout scoreboard_view_layout(float available_width, float available_height);

struct StripText {
  std::string text;
  float size = 0;
  Rgba colour;
  bool operator==(const StripText&) const = default;
};
// The strip of a `width` wide card (38 pt high). Block edges are offsets from its left edge.
struct VersusStrip {
  float split = 0.5f;  // the first side's share of the souls bar, 0.08..0.92
  float left_x0 = 0, left_x1 = 0, middle_x1 = 0, right_x1 = 0;
  std::vector<StripText> left;    // left to right
  std::vector<StripText> right;   // right to left
  std::vector<StripText> middle;  // clock, result, region
  std::optional<std::string> return_label;
  std::optional<std::string> watch_label;  // the middle block widens by kWatchButtonRoom for it
  bool operator==(const VersusStrip&) const = default;
};
// `offer_watch`: the match's demo is in the library (an opened match, not a kept one).
VersusStrip versus_strip(const ScoreboardSide& first, const ScoreboardSide& second, const TeamSummary& summary,
                         float width, bool finished, uint64_t seconds_left, bool offer_watch);
inline constexpr float kWatchButtonRoom = 140;
inline constexpr const char* kWatchReplayLabel = "\u25b6 Watch Replay##scoreboard";
inline constexpr float kVersusStripHeight = 38;

// What the board does not know of its players, said once under it: the parts that did not come
// (Steam names, rank estimates, hero statistics, recent matches) and of how many players, why
// when a profile says (an empty answer), and that they are asked again. None while every part
// came or is still coming.
std::optional<std::string> board_unknown_note(std::span<const RosterEntry> first, std::span<const RosterEntry> second,
                                              const ScoreboardInputs& in);

// The height of the card's content (both tables, the strip and the spaces).
float scoreboard_card_height(size_t first_rows, size_t second_rows, float row_height);

struct ScoreboardCardInputs {
  const ScoreboardInputs& rows;
  float content_width = 0;
  float row_height = 30;
  bool finished = false;
  uint64_t seconds_left = 0;
  bool offer_watch = false;
};
// What the card's buttons asked for.
struct ScoreboardCardClicks {
  bool return_requested = false;
  bool watch_requested = false;
};
// Both tables and the strip at the cursor.
void paint_scoreboard_card(const ScoreboardSide& first, const ScoreboardSide& second, const ScoreboardCardInputs& in,
                           std::optional<StatusLine>& status, ScoreboardCardClicks& clicks);

}  // namespace vv::ui
