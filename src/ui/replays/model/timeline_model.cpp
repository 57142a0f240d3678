/*
 * Turns a replay's timeline and view state into what the timeline bar and playback row show, and
 * turns clicks on them back into changes of the view. Times held in the view and in kill events
 * are replay seconds; match_clock_at maps them to the game's clock through the frames, and the
 * text helpers format that reading. Kill markers follow one path: focus_slot picks whose kills
 * count, collect_kill_markers filters, colours and counts them, and the counter text and hint read
 * the result. Jumps and five-second steps write current_time_s, kept between 0 and the match
 * duration.
 */
#include "src/ui/replays/model/timeline_model.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "src/ui/replays/model/hero_label.h"
#include "src/ui/replays/model/replays_screen_model.h"

namespace vv {

// 187.9 gives 187 whole seconds and so "3:07". Minutes are not wrapped into hours: 3600 reads
// "60:00".
std::string format_match_clock(float t) {
  const double s = std::isfinite(t) && t > 0.0f ? std::floor(double(t)) : 0.0;
  const auto whole = static_cast<uint64_t>(s);
  return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

float match_clock_at(const ReplayTimeline& timeline, float t) {
  const std::vector<TimelineFrame>& frames = timeline.frames;
  const float at = std::isfinite(t) ? t : 0.0f;
  if (frames.empty()) return std::max(at, 0.0f);
  // Finds the first frame strictly later than `at`, so the frames must be sorted by time_s. Where
  // several frames share a time, the last of them becomes `a`.
  const auto after = std::upper_bound(frames.begin(), frames.end(), at,
                                      [](float x, const TimelineFrame& f) { return x < f.time_s; });
  if (after == frames.begin()) return frames.front().match_time_s;
  if (after == frames.end()) return frames.back().match_time_s;
  const TimelineFrame& a = *(after - 1);
  const TimelineFrame& b = *after;
  const float span = b.time_s - a.time_s;
  // Written as negated comparisons so that a NaN also ends here, before the division. A clock that
  // does not rise between the two frames, as in a pause, stands at the earlier reading.
  if (!(span > 0.0f) || !(b.match_time_s > a.match_time_s)) return a.match_time_s;
  // With frames at 10 s and 12 s reading 5 and 7, replay time 11 gives 5 + 2 * 0.5 = 6.
  return a.match_time_s + (b.match_time_s - a.match_time_s) * std::clamp((at - a.time_s) / span, 0.0f, 1.0f);
}

std::string replay_clock_text(const ReplayTimeline& timeline, float t) {
  return format_match_clock(match_clock_at(timeline, t));
}

float timeline_dur(const ReplayTimeline& timeline) { return std::max(timeline.match_duration_s, 1.0f); }

// Keeps 8 units free at both ends, so the first and last markers stay inside the row: from 100 to
// 516, half the duration lands at 100 + 8 + 0.5 * 400 = 308. `dur` must be above zero, which
// timeline_dur ensures.
float marker_x(float t, float dur, float x0, float x1) {
  const float f = std::isnan(t) ? 0.0f : std::clamp(t / dur, 0.0f, 1.0f);
  return x0 + 8.0f + f * std::max(x1 - x0 - 16.0f, 1.0f);
}

// A pointer dragged past either end holds at 0 or `dur`; the minimum width of 1 avoids dividing by
// zero on a collapsed track.
float scrub_time(float pointer_x, float track_x0, float track_width, float dur) {
  return std::clamp((pointer_x - track_x0) / std::max(track_width, 1.0f), 0.0f, 1.0f) * dur;
}

std::optional<uint8_t> my_slot(const ReplayTimeline& timeline) {
  for (const ReplayPlayer& p : timeline.players)
    if (p.is_local_player) return p.slot;
  return std::nullopt;
}

// "My" scope falls back to the followed player when no player is flagged as local, which is the
// case show_followed_hint reports. An empty result means no focus, and collect_kill_markers then
// takes all kills.
std::optional<uint8_t> focus_slot(const ReplayViewState& view) {
  switch (view.kill_scope) {
    case 0: {
      const auto mine = view.timeline ? my_slot(*view.timeline) : std::nullopt;
      return mine ? mine : std::optional<uint8_t>(view.followed_slot);
    }
    case 1: return view.followed_slot;
    default: return std::nullopt;
  }
}

KillMarkers collect_kill_markers(const ReplayViewState& view) {
  KillMarkers out;
  if (!view.timeline) return out;
  const ReplayTimeline& tl = *view.timeline;
  out.my_slot_found = my_slot(tl).has_value();
  const auto focus = focus_slot(view);
  out.focus_mode = focus.has_value();
  for (size_t i = 0; i < tl.kills.size(); ++i) {
    const KillEvent& k = tl.kills[i];
    // Kills outside the focus are skipped, so a marker's place in the list can differ from its
    // kill's; `i` keeps the link to the kill list.
    KillMarker m{i, k.time_s, false, false, {}};
    if (focus) {
      // Compares two optionals. `focus` holds a value here, so a kill without a killer cannot
      // match and is tested by its victim alone.
      if (k.killer_slot == focus) {
        // A player who is both killer and victim counts as a death, not a kill.
        m.death = k.victim_slot == *focus;
        m.focus_kill = !m.death;
      } else if (k.victim_slot == *focus) {
        m.death = true;
      } else {
        continue;
      }
      (m.death ? out.death_count : out.kill_count) += 1;
      m.fill = m.death ? ui::kRedText : ui::kGreen;
    } else {
      out.kill_count += 1;
      m.fill = ui::Rgba{255, 196, 70};
      if (k.killer_slot) {
        const auto it = std::find_if(tl.players.begin(), tl.players.end(),
                                     [&](const ReplayPlayer& p) { return p.slot == *k.killer_slot; });
        // Team 2 keeps the fill set above, and so does a kill with no killer or with one not found
        // among the players.
        if (it != tl.players.end() && it->team != 2) m.fill = ui::Rgba{80, 195, 255};
      }
    }
    out.markers.push_back(m);
  }
  return out;
}

// The first player in the slot wins. An unoccupied slot still gets readable text, counted from
// one: slot 3 reads "Slot 4", without a texture key.
SlotLabels slot_player_labels(const std::vector<ReplayPlayer>& players, const std::map<uint32_t, HeroAsset>& heroes,
                              uint8_t slot) {
  for (const ReplayPlayer& p : players) {
    if (p.slot != slot) continue;
    return {p.name, replay_hero_name(p.hero_id, heroes, nullptr), fmt::format("hero_{}", p.hero_id)};
  }
  return {fmt::format("Slot {}", int(slot) + 1), "Hero", std::nullopt};
}

std::string drawing_marker_text(const DrawingAnnotation& d, const ReplayTimeline& timeline) {
  return fmt::format("Drawing: {} ({} strokes @ {})\nClick to jump & restore camera", d.label, d.strokes.size(),
                     replay_clock_text(timeline, d.time_s));
}

std::string note_marker_text(const TextNoteAnnotation& n, const ReplayTimeline& timeline) {
  return fmt::format("Note @ {}: {}\nClick to jump & restore camera", replay_clock_text(timeline, n.time_s), n.text);
}

ui::Rgba note_marker_fill(const TextNoteAnnotation& n) {
  return {n.color_rgba[0], n.color_rgba[1], n.color_rgba[2], 255};
}

// Starts three seconds early so the lead-up is seen; a kill at 2 s jumps to 0. The empty camera
// leaves the present view as it is.
TimelineJump kill_jump(const KillEvent& kill) { return {std::max(kill.time_s - 3.0f, 0.0f), std::nullopt}; }

// Without an open timeline neither the time nor the camera changes. The time is limited to the
// match before the bookmark is applied.
void apply_timeline_jump(ReplayViewState& view, const TimelineJump& jump) {
  if (!view.timeline) return;
  const float d = std::max(view.timeline->match_duration_s, 0.0f);
  view.current_time_s = std::min(d, std::max(jump.time_s, 0.0f));
  if (jump.camera) apply_camera_bookmark(view, *jump.camera);
}

void minus_five_clicked(ReplayViewState& view) { view.current_time_s = std::max(view.current_time_s - 5.0f, 0.0f); }

// Without a timeline the limit is 0, so the position goes to the start.
void plus_five_clicked(ReplayViewState& view) {
  const float d = view.timeline ? std::max(view.timeline->match_duration_s, 0.0f) : 0.0f;
  view.current_time_s = std::min(view.current_time_s + 5.0f, d);
}

namespace {

// "m:ss.t" of a non-negative clock, rounded down to the tenth (a float a hair below a tenth,
// 187.4f, counts as that tenth).
std::string clock_tenths_text(double s) {
  // 187.4f is stored slightly low, so times ten it falls just under 1874; the added 0.001 lifts it
  // over, giving 3 minutes, 7 seconds and 4 tenths. The cap keeps a huge float within the
  // integer's range.
  const auto n = static_cast<uint64_t>(std::min(std::floor(s * 10.0 + 1e-3), 4.0e10));
  return fmt::format("{}:{:02}.{}", n / 600, n / 10 % 60, n % 10);
}

double finite_clock(float s) { return std::isfinite(s) && s > 0.0f ? s : 0.0; }

}  // namespace

std::string playback_clock_text(float current_clock_s, float end_clock_s) {
  // Both ends to the tenth, rounded down the same way, the position no later than the end.
  const double end = finite_clock(end_clock_s);
  // The position is limited before formatting, so a clock running past the end shows the end's
  // reading twice.
  return fmt::format("{} / {}", clock_tenths_text(std::min(finite_clock(current_clock_s), end)), clock_tenths_text(end));
}

std::string kill_counter_text(const KillMarkers& c) {
  return c.focus_mode ? fmt::format("{}K / {}D", c.kill_count, c.death_count) : fmt::format("{} Kills", c.kill_count);
}

bool show_followed_hint(const ReplayViewState& view, const KillMarkers& c) {
  return view.kill_scope == 0 && !c.my_slot_found;
}

}  // namespace vv
