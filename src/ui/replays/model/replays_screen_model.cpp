/*
 * Turns the replay view's keys, clicks and clock ticks into changes of ReplayViewState. What the
 * library must do, such as saving or leaving the view, is not done here but appended to the
 * caller's ReplayActions. Keys and buttons end in the same helpers: stroke undo in
 * undo_last_stroke_at, entering free flight in init_free_camera_from_view, and a jump to a player
 * in follow_slot. The clock and the arrow keys both hold the current time between 0 and the match
 * duration, with a negative duration taken as 0.
 */
#include "src/ui/replays/model/replays_screen_model.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include <set>

#include "src/replays/annotations/editing.h"
#include "src/ui/replays/model/scene_build.h"

namespace vv {
namespace la = library_actions;

// The strict comparison keeps the earlier step on a tie: 3.0 is 1.0 away from both 2 and 4 and
// gives index 3, the 2× step. A NaN speed fails each comparison and gives index 0.
size_t nearest_speed_index(float speed) {
  size_t best = 0;
  for (size_t i = 1; i < kSpeedSteps.size(); ++i)
    if (std::fabs(kSpeedSteps[i] - speed) < std::fabs(kSpeedSteps[best] - speed)) best = i;
  return best;
}

// A speed between steps snaps to its nearest step first and moves from there, so 3.0 goes down to
// 1.0. The test for index 0 keeps the unsigned subtraction from wrapping.
float speed_step_down(float speed) {
  const size_t k = nearest_speed_index(speed);
  return kSpeedSteps[k == 0 ? 0 : k - 1];
}

// From 3.0, whose nearest step is 2, this gives 4.0; at the last step it stays at 8.0.
float speed_step_up(float speed) {
  return kSpeedSteps[std::min(nearest_speed_index(speed) + 1, kSpeedSteps.size() - 1)];
}

std::string speed_chip_label(float step) {
  if (step >= 1.0f) return fmt::format("{:.0f}\u00d7", step);
  // Two decimals are enough for the slow steps: "0.50" loses its zero and becomes "0.5", "0.25"
  // stays whole. The point ends the loop at the latest, so the string cannot run empty.
  std::string n = fmt::format("{:.2f}", step);
  while (n.back() == '0') n.pop_back();
  if (n.back() == '.') n.pop_back();
  return n + "\u00d7";
}

// Does not look at view.playing, so it belongs only in frames where the replay plays. Without a
// timeline it stops playback.
void advance_playback_clock(ReplayViewState& view, float dt) {
  if (!view.timeline) {
    view.playing = false;
    return;
  }
  // The cap applies before the speed: after a 3 s stall at 8× the replay moves 0.5 * 8 = 4 s, not
  // 24 s.
  dt = std::isfinite(dt) ? std::clamp(dt, 0.0f, kPlaybackStallSeconds) : 0.0f;
  const float d = std::max(view.timeline->match_duration_s, 0.0f);
  view.current_time_s = std::min(d, std::max(0.0f, view.current_time_s + dt * view.playback_speed));
  // Stops at the end of the match; a duration of 0 stops playback on the first step.
  if (view.current_time_s >= d) view.playing = false;
}

// A map that already holds entries is left alone, so a later catalog does not replace its texts.
// When two heroes share an ability id, the later hero's text stays. The scene's ability casts look
// up these texts to refine their style.
void fill_ability_descriptions(ReplayViewState& view, const BuildsCatalog* catalog) {
  if (!catalog || !view.ability_descriptions.empty()) return;
  for (const HeroCatalogEntry& hero : catalog->heroes)
    for (const HeroAbility& a : hero.abilities)
      if (a.id != 0 && !a.description.empty()) view.ability_descriptions[a.id] = a.description;
}

// A slot that already has a tab keeps its place in the row; a new one goes to the end.
void open_hero_tab(ReplayViewState& view, uint8_t slot) {
  if (std::find(view.hero_tabs.begin(), view.hero_tabs.end(), slot) == view.hero_tabs.end())
    view.hero_tabs.push_back(slot);
  view.side_tab = 2;
  view.side_tab_slot = slot;
}

// The counterpart of current_camera. A mode other than FreeCam restores the follow camera, and a
// slot out of range leaves the followed and selected players as they are.
void apply_camera_bookmark(ReplayViewState& view, const CameraBookmark& camera) {
  view.free_cam = camera.mode == CameraMode::FreeCam;
  if (camera.followed_slot < kTimelineSlots) {
    view.followed_slot = camera.followed_slot;
    view.selected_slot = camera.followed_slot;
  }
  view.free_eye = camera.free_eye;
  view.free_yaw_deg = camera.free_yaw_deg;
  // With the arguments in this order a NaN pitch ends as -85 instead of reaching the camera.
  view.free_pitch_deg = std::max(-85.0f, std::min(camera.free_pitch_deg, 85.0f));
}

CameraBookmark current_camera(const ReplayViewState& view) {
  return CameraBookmark{view.free_cam ? CameraMode::FreeCam : CameraMode::FollowThirdPerson, view.followed_slot,
                        view.free_eye, view.free_yaw_deg, view.free_pitch_deg};
}

void follow_slot(ReplayViewState& view, uint8_t slot) {
  if (slot >= kTimelineSlots) return;
  view.followed_slot = slot;
  view.selected_slot = slot;
  view.free_cam = false;
}

namespace {

bool has(const KeyFrame& k, ReplayViewKey key) {
  return std::find(k.pressed.begin(), k.pressed.end(), key) != k.pressed.end();
}

// Drops the unsaved note and both unfinished strokes; what is already in view.annotations stays.
void discard_drawing_input(ReplayViewState& view) {
  view.pending_note.reset();
  view.stroke_in_progress.reset();
  view.minimap_stroke.reset();
}

// The n-th player (1-based) of the team, in the player list's order.
void follow_nth_of_team(ReplayViewState& view, uint8_t team, int n) {
  int seen = 0;
  for (const ReplayPlayer& p : view.timeline->players) {
    // The short circuit counts players of the wanted team only. With fewer than n of them the loop
    // runs out and the camera stays where it is. The caller has checked that the timeline exists.
    if (p.team != team || ++seen != n) continue;
    follow_slot(view, p.slot);
    return;
  }
}

}  // namespace

// The order of the tests decides when several keys arrive in one frame: V or Escape comes after P
// and T and wins over them, and an undo works at the time the arrow keys have just set.
KeyOutcome apply_replay_keys(ReplayViewState& view, const KeyFrame& keys, ReplayActions& actions) {
  KeyOutcome out;
  if (!view.timeline) return out;
  const bool editing = view.pending_note || view.edit_buffer;
  const auto tab_rule = [&] {
    view.scoreboard_visible = keys.tab_held || view.scoreboard_pinned;
    out.consume_tab = view.scoreboard_visible;
  };
  // While a text field has focus no shortcut runs, so typing a "p" or a space does not reach the
  // view. Tab still shows the scoreboard, except while a note is being written: then the
  // scoreboard is hidden and Tab is not consumed.
  if (keys.focus) {
    if (!editing) {
      tab_rule();
      out.consume_shift_tab = out.consume_tab;
    } else {
      view.scoreboard_visible = false;
    }
    return out;
  }
  tab_rule();
  if (has(keys, ReplayViewKey::Space)) view.playing = !view.playing;
  if (has(keys, ReplayViewKey::F)) {
    // Leaving free flight needs only the flag; entering it must first take over the eye and angles
    // of the follow camera.
    if (view.free_cam) view.free_cam = false;
    else init_free_camera_from_view(view);
  }
  if (has(keys, ReplayViewKey::F3)) view.show_debug_coords = !view.show_debug_coords;
  const float d = std::max(view.timeline->match_duration_s, 0.0f);
  if (has(keys, ReplayViewKey::Left)) view.current_time_s = std::max(view.current_time_s - 5.0f, 0.0f);
  if (has(keys, ReplayViewKey::Right)) view.current_time_s = std::min(view.current_time_s + 5.0f, d);
  if (has(keys, ReplayViewKey::LeftBracket)) view.playback_speed = speed_step_down(view.playback_speed);
  if (has(keys, ReplayViewKey::RightBracket)) view.playback_speed = speed_step_up(view.playback_speed);
  if (has(keys, ReplayViewKey::P)) view.draw_tool = 1;
  if (has(keys, ReplayViewKey::T)) view.draw_tool = 2;
  if (has(keys, ReplayViewKey::V) || has(keys, ReplayViewKey::Escape)) {
    view.draw_tool = 0;
    discard_drawing_input(view);
  }
  // Ctrl+Shift matches neither branch, so Ctrl+Shift+Z does not undo. Saving is queued only when a
  // stroke was really removed.
  if (keys.ctrl && !keys.shift) {
    if (has(keys, ReplayViewKey::Z) && undo_last_stroke_at(view.annotations, view.current_time_s))
      actions.emplace_back(la::SaveAnnotations{});
  } else if (!keys.ctrl && !keys.alt) {
    constexpr ReplayViewKey digits[] = {ReplayViewKey::Digit1, ReplayViewKey::Digit2, ReplayViewKey::Digit3,
                                    ReplayViewKey::Digit4, ReplayViewKey::Digit5, ReplayViewKey::Digit6};
    // Plain digits pick from team 2, with Shift from team 3. With several digits in one frame, the
    // highest one that finds a player wins.
    for (int n = 1; n <= 6; ++n)
      if (has(keys, digits[n - 1])) follow_nth_of_team(view, keys.shift ? 3 : 2, n);
  }
  return out;
}

void clear_hover_state(ReplayViewState& view) {
  view.breakdown_slot.reset();
  view.hp_bar_hovered_slot.reset();
  view.breakdown_pinned = false;
  view.scoreboard_visible = false;
}

void loading_back_clicked(ReplayViewState& view, ReplayActions& actions) {
  view.opening = false;
  view.pending_open_request.reset();
  view.open_title.reset();
  view.open_status.reset();
  actions.emplace_back(la::LeaveReplayView{});
}

void no_replay_back_clicked(ReplayViewState& view, ReplayActions& actions) {
  view.open_error.reset();
  actions.emplace_back(la::LeaveReplayView{});
}

// For example, fixed 600, badge 120 and extras 400 need 1120. In a room of 950, short texts saving
// 80 leave 1040, and dropping the badge leaves 920, which fits, so the width chips and the hint
// stay.
ToolbarFit toolbar_fit(const ToolbarWidths& w, float room) {
  ToolbarFit f;
  float need = w.fixed + w.badge + w.extras;
  if (need <= room) return f;
  f.short_texts = true;
  need -= w.short_saving;
  if (need <= room) return f;
  f.badge = false;
  need -= w.badge;
  if (need <= room) return f;
  if (w.widths_saving > 0) {
    f.one_width_chip = true;
    need -= w.widths_saving;
    if (need <= room) return f;
  }
  // The last resort is not measured again; the row may still be wider than the room.
  if (w.hint > 0) f.hint = false;
  return f;
}

// The tolerance of 0.2 finds the step despite float rounding: 5.0 gives 9.0, and 15.0 wraps to
// 2.5. A width that matches no step also gives 2.5.
float next_stroke_width(float width) {
  for (size_t i = 0; i < kStrokeWidths.size(); ++i)
    if (std::fabs(kStrokeWidths[i].width - width) < 0.2f) return kStrokeWidths[(i + 1) % kStrokeWidths.size()].width;
  return kStrokeWidths.front().width;
}

void toolbar_back_clicked(ReplayViewState& view, ReplayActions& actions) {
  view.playing = false;
  // Saving is queued ahead of leaving, so a list carried out in order saves the bookmarks first.
  actions.emplace_back(la::SaveBookmarks{});
  actions.emplace_back(la::LeaveReplayView{});
}

void camera_choice_changed(ReplayViewState& view, uint8_t value) {
  if (value == 1 && !view.free_cam) init_free_camera_from_view(view);
  else view.free_cam = value == 1;
}

void undo_clicked(ReplayViewState& view, ReplayActions& actions) {
  if (undo_last_stroke_at(view.annotations, view.current_time_s)) actions.emplace_back(la::SaveAnnotations{});
}

void clear_clicked(ReplayViewState& view, ReplayActions& actions) {
  if (clear_drawings_at(view.annotations, view.current_time_s)) actions.emplace_back(la::SaveAnnotations{});
}

// Pauses first, so the picture stays at the moment whose time and camera the note takes.
void add_note_clicked(ReplayViewState& view) {
  view.playing = false;
  view.pending_note = PendingNote{"", current_camera(view), {0.5f, 0.36f}, view.current_time_s, 0};
}

std::string match_badge_text(const ReplayTimeline& timeline) {
  return timeline.match_id ? fmt::format("Match #{}", *timeline.match_id) : timeline.map_name;
}

std::optional<ModelsBadge> models_badge(const ReplayViewState& view) {
  // Every hero the replay draws: the ones a model is asked for, and the ones that stand as plain
  // figures because the hero list lacks them.
  uint64_t wanted = view.requested_hero_count;
  // Without a requested model there is no badge, even if plain figures stand in the scene. The set
  // counts a hero played twice once: 10 requested, 2 plain and 9 loaded read "Models 9/12".
  if (view.timeline && wanted > 0) {
    std::set<uint32_t> plain;
    for (const ReplayPlayer& p : view.timeline->players)
      if (p.hero_id != 0 && !view.requested_hero_models.contains(p.hero_id)) plain.insert(p.hero_id);
    wanted += plain.size();
  }
  if (wanted == 0) return std::nullopt;
  // Heroes with a model: one that failed is a placeholder, not a loaded hero.
  const uint64_t loaded = std::min<uint64_t>(view.loaded_hero_models.size(), wanted);
  // One loaded map tile is enough to switch to the HD text.
  const char* form = view.loaded_tiles.empty() ? "Models {}/{}" : "HD \u00b7 {}/{} Heroes";
  return ModelsBadge{fmt::format(fmt::runtime(form), loaded, wanted), loaded >= wanted};
}

}  // namespace vv
