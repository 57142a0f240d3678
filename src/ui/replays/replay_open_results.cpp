/*
 * Takes the view from a pending open request to its outcome, either an error or a new open replay.
 * The failure and loaded handlers accept an event only if its generation equals the pending
 * request, and then clear that request, so a second answer to it is ignored. On success the order
 * matters: default slots are set first, a stored bookmark may override them, per-replay leftovers
 * are cleared, annotations are loaded, and the timeline enters the view last. With demo
 * annotations the current set stays untouched in both outcomes.
 */
#include "src/ui/replays/replay_open_results.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "src/api/image_cache.h"
#include "src/api/image_decode.h"
#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/replays/annotations/annotations_recovery.h"
#include "src/replays/viewport/viewport_hero_reset.h"

namespace vv {

namespace {

// With no request pending this is false for each generation, so late answers are dropped.
bool is_pending(const ReplayViewState& v, uint64_t generation) {
  return v.pending_open_request && *v.pending_open_request == generation;
}

// Without a local player the first one listed is followed; with no players at all the slot is 0.
uint8_t first_followed_slot(const ReplayTimeline& t) {
  for (const ReplayPlayer& p : t.players)
    if (p.is_local_player) return p.slot;
  return t.players.empty() ? 0 : t.players.front().slot;
}

void restore_position(ReplaysState& replays, const ReplayTimeline& t) {
  ReplayViewState& v = replays.view;
  // Kept at 0 or above because std::clamp below needs an upper bound that is not under its lower
  // one.
  const float duration = std::max(t.match_duration_s, 0.0f);
  const auto it = replays.bookmarks.find(t.replay_stem);
  if (it == replays.bookmarks.end()) {
    // Without a bookmark the view starts a tenth into the match, at most 15 seconds: a 100 second
    // match starts at 10, one of 1800 seconds at 15.
    v.current_time_s = std::min(duration * 0.1f, 15.0f);
    return;
  }
  const ReplayBookmark& b = it->second;
  // A stored time past the end lands on the end, such as 700 in a match of 600 seconds; one that
  // is not finite becomes 0.
  v.current_time_s = std::isfinite(b.time_s) ? std::clamp(b.time_s, 0.0f, duration) : 0.0f;
  v.free_cam = b.camera.mode == CameraMode::FreeCam;
  v.followed_slot = b.camera.followed_slot;
  v.selected_slot = b.camera.followed_slot;
  v.free_eye = b.camera.free_eye;
  v.free_yaw_deg = b.camera.free_yaw_deg;
  v.free_pitch_deg = b.camera.free_pitch_deg;
  // A bookmark that holds no choice leaves the present setting as it is.
  if (b.show_drawings) v.show_drawings = *b.show_drawings;
}

// Shared by failure and success. It leaves time, camera and slots alone, so it may run after
// restore_position without undoing it.
void reset_per_replay_state(ReplayViewState& v) {
  v.playing = false;
  v.hero_tabs.clear();
  v.side_tab = 0;
  v.pending_note.reset();
  v.edit_buffer.reset();
  forget_replay_models(v);
  v.requested_hero_count = 0;
  v.requested_ability_count = 0;
  v.figures_card_hidden = false;
}

void load_thumbnail(const ReplaysWindow& window, platform::GuiContext& gui, const std::filesystem::path& folder,
                    const std::string& id, const std::optional<std::string>& preview) {
  // The name is joined to the folder below, where an absolute path would replace the folder
  // altogether; a name that does not pass the check is skipped.
  if (!preview || !is_bare_preview_name(*preview)) return;
  std::string key = fmt::format("ann_thumb_{}", id);
  // Checked before the read, so a texture already held costs neither file access nor decoding.
  if (window.has_texture(key)) return;
  auto bytes = read_file_bytes(folder / *preview, kMaxImageBodyBytes);
  if (!bytes) return;
  auto image = decode_image_task(key, std::vector<uint8_t>(bytes->begin(), bytes->end()));
  if (!image) return;  // an unreadable preview is skipped
  window.store_image(std::move(*image), std::min(gui.max_texture_side(), kMaxImageSide));
}

}  // namespace

void load_open_replay_annotations(ReplayViewState& v, const ReplaysWindow& window, const std::string& match_key) {
  OpenedAnnotations opened = open_replay_annotations(window.data_dir, match_key, window.clock.unix_seconds());
  v.annotations_notice.reset();
  if (auto notice = annotations_damage_notice(opened)) {
    std::fprintf(stderr, "%s\n%s\n", notice->text.c_str(), notice->detail.c_str());
    // The text is copied here and only moved in the next statement; the other way round the status
    // line would lose it.
    window.status = StatusLine{0, notice->text, notice->detail};
    v.annotations_notice = std::move(notice->text);
  }
  v.annotations = std::move(opened.annotations);
  v.annotations_file = std::move(opened.file);
}

void load_annotation_thumbnails(const ReplaysState& replays, const ReplaysWindow& window, platform::GuiContext& gui) {
  const ReplayAnnotations& a = replays.view.annotations;
  if (a.match_key.empty()) return;
  const std::filesystem::path folder = annotation_thumbs_path(window.data_dir, a.match_key);
  for (const DrawingAnnotation& d : a.drawings) load_thumbnail(window, gui, folder, d.id, d.preview_rel_path);
  for (const TextNoteAnnotation& n : a.notes) load_thumbnail(window, gui, folder, n.id, n.preview_rel_path);
}

void apply_result(ReplaysState& replays, asset_events::ReplayProgress& e) {
  ReplayViewState& v = replays.view;
  if (v.pending_open_request && *v.pending_open_request != e.generation) return;
  v.open_progress = e.fraction;
  v.open_status = std::move(e.text);
}

void apply_result(ReplaysState& replays, const ReplaysWindow& window, asset_events::ReplayFailed& e) {
  ReplayViewState& v = replays.view;
  if (!is_pending(v, e.generation)) return;
  v.opening = false;
  v.pending_open_request.reset();
  v.open_title.reset();
  v.open_status.reset();
  // Printed before the next line moves the error away.
  std::fprintf(stderr, "Replay could not be opened: %s\n", e.error.text.c_str());
  v.open_error = std::move(e.error);
  // The match shown before is not the one asked for: the error card takes its place.
  v.timeline.reset();
  v.breakdown_slot.reset();
  v.hp_bar_hovered_slot.reset();
  v.breakdown_pinned = false;
  v.scoreboard_visible = false;
  reset_per_replay_state(v);
  if (!window.demo_annotations) {
    v.annotations = {};
    v.annotations_file = {};
    v.annotations_notice.reset();
  }
}

bool apply_result(ReplaysState& replays, const ReplaysWindow& window, platform::GuiContext& gui,
                  asset_events::ReplayLoaded& e) {
  ReplayViewState& v = replays.view;
  if (!is_pending(v, e.generation) || !e.replay) return false;
  v.opening = false;
  v.pending_open_request.reset();
  v.open_title.reset();
  v.open_error.reset();
  v.open_progress = 1.0f;
  v.open_status.reset();

  // The timeline is moved out of the event into a shared, read-only object, and the rest of the
  // loaded replay is then released at once.
  auto timeline = std::make_shared<const ReplayTimeline>(std::move(e.replay->timeline));
  e.replay.reset();
  const uint8_t slot = first_followed_slot(*timeline);
  // These are defaults only, so they must come before restore_position, which replaces them when a
  // bookmark exists.
  v.followed_slot = slot;
  v.selected_slot = slot;
  v.breakdown_slot.reset();
  v.hp_bar_hovered_slot.reset();
  v.breakdown_pinned = false;
  v.scoreboard_visible = false;
  reset_viewport_hero_motion(v.viewport_renderer);
  restore_position(replays, *timeline);
  reset_per_replay_state(v);
  if (!window.demo_annotations) {
    load_open_replay_annotations(v, window, timeline->replay_stem);
    load_annotation_thumbnails(replays, window, gui);
  }
  v.minimap = replay_minimap_frame(*timeline);
  // The move empties the local pointer, so the steps that read the timeline through it have to
  // come before.
  v.timeline = std::move(timeline);
  return true;
}

}  // namespace vv
