#pragma once
// The timeline bar and the playback row without the GUI: marker positions and colours, hover
// texts, jumps, scrubbing, the clock text and the kill counter.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/records/assets.h"
#include "src/ui/components/colors.h"
#include "src/ui/replays/model/view_state.h"

namespace vv {

// "{}:{:02}" of the floored time (negative and non-finite times read as 0).
std::string format_match_clock(float t);
// The replay screen's one clock: the game's match clock at replay time `t` (the time before the
// start and paused time left out), read between the two frames around `t` and standing while
// the game is paused; the first or last frame's beyond them, `t` itself without frames. Every
// time the screen names (the HUD, the playback row, markers, notes, charts) is this clock,
// floored by format_match_clock.
float match_clock_at(const ReplayTimeline& timeline, float t);
// format_match_clock of match_clock_at.
std::string replay_clock_text(const ReplayTimeline& timeline, float t);
// max(duration, 1): the bar's length.
float timeline_dur(const ReplayTimeline& timeline);
// x of a time on the marker row between x0 and x1.
float marker_x(float t, float dur, float x0, float x1);
// The time under a pointer on the track.
float scrub_time(float pointer_x, float track_x0, float track_width, float dur);

// The user's slot (first player flagged as the logged-in account), and the focus slot of the
// kill scope: none in all-kills mode.
std::optional<uint8_t> my_slot(const ReplayTimeline& timeline);
std::optional<uint8_t> focus_slot(const ReplayViewState& view);

struct KillMarker {
  size_t index = 0;  // position in the kill list
  float time_s = 0.0f;
  bool death = false;
  bool focus_kill = false;
  ui::Rgba fill;
};
struct KillMarkers {
  std::vector<KillMarker> markers;
  uint32_t kill_count = 0;
  uint32_t death_count = 0;
  bool focus_mode = false;
  bool my_slot_found = false;
};
KillMarkers collect_kill_markers(const ReplayViewState& view);

struct SlotLabels {
  std::string player;
  std::string hero;
  std::optional<std::string> texture_key;
};
SlotLabels slot_player_labels(const std::vector<ReplayPlayer>& players, const std::map<uint32_t, HeroAsset>& heroes,
                              uint8_t slot);

// Their hover texts, with the match clock of their time.
std::string drawing_marker_text(const DrawingAnnotation& drawing, const ReplayTimeline& timeline);
std::string note_marker_text(const TextNoteAnnotation& note, const ReplayTimeline& timeline);
// A note marker's fill: its colour, opaque.
ui::Rgba note_marker_fill(const TextNoteAnnotation& note);

// A marker click: the time, and the camera to restore (none for kills).
struct TimelineJump {
  float time_s = 0.0f;
  std::optional<CameraBookmark> camera;
};
TimelineJump kill_jump(const KillEvent& kill);
void apply_timeline_jump(ReplayViewState& view, const TimelineJump& jump);

// Playback row.
void minus_five_clicked(ReplayViewState& view);
// Stops at max(duration, 0), as ArrowRight does.
void plus_five_clicked(ReplayViewState& view);
// "3:07.4 / 35:12.0": two clock readings (match_clock_at of the current time and of the end),
// each rounded down to the tenth; the first never reads past the second.
std::string playback_clock_text(float current_clock_s, float end_clock_s);
// "{}K / {}D" in focus mode, else "{} Kills".
std::string kill_counter_text(const KillMarkers& counts);
inline constexpr char kFollowedBadge[] = "(Followed)";
inline constexpr char kFollowedHint[] =
    "Your logged-in Steam account is not in this replay, so My K/D tracks the currently followed player.";
bool show_followed_hint(const ReplayViewState& view, const KillMarkers& counts);

}  // namespace vv
