/*
 * Drives the app from VELTRANE_QA_ environment variables and decides when a screenshot may be
 * taken. The screenshot half works purely on a ScreenshotReadiness record: a view's conditions
 * must hold, or its timeout must pass. The hook half reads variables and changes AppState through
 * the same actions the views use, or sets fields directly. Hooks that may be called repeatedly
 * check the state or a flag first, so finished work is not started again.
 */
#include "src/main/qa_hooks.h"

#include <algorithm>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "src/backend/asset_caches_job.h"
#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/platform/dirs.h"
#include "src/main/replays_links.h"
#include "src/main/top_bar.h"
#include "src/main/view_transitions.h"
#include "src/platform/memory_status.h"
#include "src/replays/annotations/editing.h"
#include "src/ui/replays/map_results.h"
#include "src/ui/replays/model/replays_screen_model.h"
#include "src/ui/replays/model/scene_build.h"

namespace vv {
namespace {

// An opened match counts only once its result is known; qa_live_wait asks for the live conditions
// in any case.
bool live_rule_applies(const ScreenshotReadiness& r) {
  return r.qa_live_wait || (r.opened_match_flag && r.match_result_known);
}

bool replay_models_ok(const ScreenshotReadiness& r) {
  if (!r.replay_file_set) return true;
  // With no hero assets there are no hero models to wait for, but only an answered catalog makes
  // that emptiness final.
  if (r.hero_assets_empty) {
    if (!r.catalog_answered) return false;
  } else if (!r.models_requested || r.settled_hero_models < r.requested_hero_count) {
    return false;
  }
  // Each awaited kind must have settled; extra kinds in the list do no harm.
  for (uint8_t kind : kAwaitedNpcKinds)
    if (std::find(r.settled_npc_kinds.begin(), r.settled_npc_kinds.end(), kind) == r.settled_npc_kinds.end())
      return false;
  return r.settled_neutral_models >= 26 && r.settled_prop_models >= 4 && r.settled_orb_models >= 4 &&
         r.settled_ability_models >= r.requested_ability_count;
}

bool replays_ready(const ScreenshotReadiness& r) {
  const bool open = !r.replay_file_set || (!r.replay_loading && r.replay_open);
  // The map holds the shot back only while a bake is running, so a failed bake does not block it
  // until the timeout.
  const bool map_ok = r.map_ready || !r.map_baking;
  const bool scene_ok = !r.replay_file_set || r.scene_ok;
  return scene_ok && open && r.qa_replay_done && map_ok && replay_models_ok(r) && r.t >= 4.0 && r.images_settled &&
         !r.profile_loading && r.catalog_answered;
}

bool builds_ready(const ScreenshotReadiness& r) {
  // The edit mode needs no hero model or stage, while the normal builds view waits for both.
  return r.qa_builds_done && r.builds_catalog && r.images_settled && r.t >= 4.0 &&
         (r.builds_edit_mode || (r.studio_hero_model && r.showcase_stage_loaded));
}

bool hideout_ready(const ScreenshotReadiness& r) {
  if (!r.studio_hero_model || !r.showcase_stage_loaded || r.profile_loading || r.t < 5.0 || !r.images_settled)
    return false;
  // At most the first six rows are looked at: 40 rows check 6, 3 rows check 3, and none passes at
  // once. The min also keeps the end iterator inside the list.
  const size_t n = std::min<size_t>(r.first_rows_detailed.size(), 6);
  const bool rows_done = std::all_of(r.first_rows_detailed.begin(), r.first_rows_detailed.begin() + n,
                                     [](bool b) { return b; });
  // From 18 seconds on, missing row details no longer hold the shot back, though the conditions
  // above still do.
  return rows_done || r.t >= 18.0;
}

bool info_ready(const ScreenshotReadiness& r) {
  if (r.t < 5.0 || !r.images_settled) return false;
  const bool no_request = r.catalog_answered && r.hero_assets_empty;
  // Loaded game data, an answered catalog without heroes, or a request at least 15 seconds old
  // will each do.
  return r.info_game_data_loaded || no_request || r.info_request_age >= 15.0;
}

}  // namespace

bool screenshot_ready(const ScreenshotReadiness& r) {
  // Tested before the view, so live conditions replace those of whichever view is active.
  if (live_rule_applies(r))
    return r.live_in_progress && r.roster_present && r.t >= 4.0 && r.images_settled && r.roster_player_stats >= 10;
  switch (r.active_view) {
    case 2: return replays_ready(r);
    case 1: return builds_ready(r);
    case 3: return info_ready(r);
    default: return hideout_ready(r);
  }
}

double screenshot_timeout_seconds(const ScreenshotReadiness& r) {
  switch (r.active_view) {
    case 2: return 120.0;
    case 1: return r.builds_edit_mode ? 65.0 : 70.0;
    default: return 65.0;
  }
}

bool screenshot_due(const ScreenshotReadiness& r) {
  // A fixed wait overrides both readiness and timeout: with 12 the shot is due at 12 seconds,
  // whatever has loaded.
  if (r.fixed_wait_s) return r.t >= *r.fixed_wait_s;
  return screenshot_ready(r) || r.t >= screenshot_timeout_seconds(r);
}

std::vector<double> screenshot_waits(std::string_view text) {
  std::vector<double> out;
  while (true) {
    const size_t comma = text.find(',');
    // Pieces that are not unsigned numbers are skipped, so "5, x, 12" gives 5 and 12. On the last
    // piece comma is npos and substr takes the rest.
    if (auto s = parse_unsigned_decimal(trim_white_space(text.substr(0, comma)))) out.push_back(static_cast<double>(*s));
    if (comma == std::string_view::npos) return out;
    text.remove_prefix(comma + 1);
  }
}

std::filesystem::path screenshot_path_at(const std::filesystem::path& path, const std::vector<double>& waits,
                                         size_t index) {
  // One wait keeps the plain name. With waits 5 and 12, index 1 turns shot.png into shot_12s.png
  // in the same folder.
  if (waits.size() < 2 || index >= waits.size()) return path;
  std::filesystem::path out = path;
  out.replace_filename(fmt::format("{}_{}s{}", path.stem().string(), static_cast<uint64_t>(waits[index]),
                                   path.extension().string()));
  return out;
}

}  // namespace vv

namespace vv {
namespace {

// A variable that is set but blank gives an empty string, not nullopt, so callers can tell it from
// an unset one. Text that is not valid UTF-8 counts as unset.
std::optional<std::string> text_var(const platform::Environment& env, const char* name) {
  auto v = env.get(name);
  if (!v || find_utf8_fault(*v)) return std::nullopt;
  return std::string(trim_white_space(*v));
}

std::optional<float> number_var(const platform::Environment& env, const char* name) {
  const auto v = text_var(env, name);
  return v ? parse_f32(*v) : std::nullopt;
}

std::optional<uint8_t> slot_of(std::string_view text) {
  const auto n = parse_unsigned_decimal(text);
  // The range is checked before the cast, which would otherwise wrap 256 to slot 0.
  if (!n || *n > 255) return std::nullopt;
  return static_cast<uint8_t>(*n);
}

// Slots a player of the open replay has; slots of 12 and above never index the rows.
std::optional<uint8_t> player_slot_var(const platform::Environment& env, const char* name, const ReplayTimeline& t) {
  const auto v = text_var(env, name);
  const auto slot = v ? slot_of(*v) : std::nullopt;
  if (!slot || *slot >= kTimelineSlots) return std::nullopt;
  for (const ReplayPlayer& p : t.players)
    if (p.slot == *slot) return slot;
  return std::nullopt;
}

std::vector<float> number_list(std::string_view text) {
  std::vector<float> out;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string_view piece = trim_white_space(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    // Unreadable pieces are dropped without leaving a gap: "1, x, 3" gives two numbers, which the
    // caller's test for three then rejects.
    if (auto n = parse_f32(piece)) out.push_back(*n);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

// Keeps the camera short of straight up or down; -80 lowered by 18 gives -98 and is held at -85.
float clamp_pitch(float p) { return std::max(-85.0f, std::min(p, 85.0f)); }

void start_qa_replay_open(AppState& state, const std::filesystem::path& path) {
  ReplayViewState& v = state.replays.view;
  // The same fresh number goes into pending_open_request and the job, which ties the answer to
  // this request. opening is set before the send, so run_replay_hooks does not start a second one.
  v.open_request_counter = bump_revision(v.open_request_counter);
  v.pending_open_request = v.open_request_counter;
  v.opening = true;
  v.open_progress = 0.02f;
  v.open_status = "Opening QA replay...";
  v.open_places = replay_file_places(state, path);
  state.backend.send(commands::ReplayAssetJob{
      replay_jobs::ParseReplay{state.settings.selected_steam_id_64, path, v.open_request_counter}});
}

// Needs an open timeline. The order matters: time and slot come before the free camera, which
// starts from the current view, and the demo annotations come after the camera because they record
// it.
void preset_open_replay(AppState& state, const platform::Environment& env) {
  ReplayViewState& v = state.replays.view;
  const ReplayTimeline& t = *v.timeline;
  if (auto time = number_var(env, "VELTRANE_QA_REPLAY_TIME"))
    v.current_time_s = std::max(0.0f, std::min(*time, std::max(t.match_duration_s, 0.0f)));
  if (auto slot = player_slot_var(env, "VELTRANE_QA_REPLAY_SLOT", t)) follow_slot(v, *slot);
  if (auto slot = player_slot_var(env, "VELTRANE_QA_REPLAY_HOVER_SLOT", t)) {
    v.breakdown_slot = slot;
    v.breakdown_pinned = true;
    v.damage_window = DamageWindowChoice{DamageWindowMode::MatchSoFar, 0.0f};
  }
  if (env.get("VELTRANE_QA_REPLAY_FREECAM") || env.get("VELTRANE_QA_REPLAY_EYE")) {
    init_free_camera_from_view(v);
    // Without an eye position the camera is lifted by 12 and tilted down by 18 degrees from the
    // current view. A position that does not have exactly three numbers leaves the camera where
    // the view put it.
    if (const auto eye = text_var(env, "VELTRANE_QA_REPLAY_EYE"); !eye) {
      v.free_eye[1] += 12.0f;
      v.free_pitch_deg = clamp_pitch(v.free_pitch_deg - 18.0f);
    } else if (const auto n = number_list(*eye); n.size() == 3) {
      v.free_eye = {n[0], n[1], n[2]};
    }
    if (const auto look = text_var(env, "VELTRANE_QA_REPLAY_LOOK")) {
      if (const auto n = number_list(*look); n.size() >= 2) {
        v.free_yaw_deg = n[0];
        v.free_pitch_deg = clamp_pitch(n[1]);
      }
    }
  }
  // Read after the free camera set-up, so a mode given here has the last word on free_cam; unknown
  // words change nothing.
  if (const auto mode = text_var(env, "VELTRANE_QA_REPLAY_MODE")) {
    const std::string m = ascii_lower(*mode);
    if (m == "3rd" || m == "third" || m == "follow") v.free_cam = false;
    if (m == "free" || m == "freecam" || m == "topdown" || m == "top-down" || m == "top_down") v.free_cam = true;
  }
  if (env.get("VELTRANE_QA_REPLAY_DEMO_ANNOT")) place_demo_annotations(state);
  if (env.get("VELTRANE_QA_REPLAY_PLAY")) v.playing = true;
  if (env.get("VELTRANE_QA_REPLAY_BOARD")) v.scoreboard_pinned = true;
  if (env.get("VELTRANE_QA_REPLAY_COORDS")) v.show_debug_coords = true;
  // Settings' "Rebuild 3D data", as if confirmed once the replay is open.
  if (env.get("VELTRANE_QA_REBUILD_3D")) (void)start_asset_rebuild(state.replays, state.backend.command_sender);
  // Comes after the demo annotations, which set side_tab to 0, so that a requested tab wins.
  // "hero:3" opens the tab of slot 3.
  if (const auto tab = text_var(env, "VELTRANE_QA_REPLAY_RIGHT_TAB")) {
    const std::string m = ascii_lower(*tab);
    constexpr std::string_view hero = "hero:";
    if (m == "stats") {
      v.side_tab = 1;
    } else if (m.starts_with(hero)) {
      if (auto slot = slot_of(std::string_view(m).substr(hero.size())); slot && *slot < kTimelineSlots)
        open_hero_tab(v, *slot);
    }
  }
}

DrawingStroke stroke(std::vector<std::array<float, 2>> points, std::array<uint8_t, 4> colour, float width) {
  return DrawingStroke{std::move(points), colour, width};
}

}  // namespace

// Replaces the replay's notes and drawings with a fixed set. Time and camera are read once, so
// every stroke and note is attached to the same moment and view. The tab and drawing switch set at
// the end bring them into sight.
void place_demo_annotations(AppState& state) {
  state.qa.demo_annotations = true;
  ReplayViewState& v = state.replays.view;
  const CameraBookmark camera = current_camera(v);
  const float t = v.current_time_s;
  ReplayAnnotations& a = v.annotations;
  a.notes.clear();
  a.drawings.clear();
  using S = AnnotationSurface;
  add_drawing_stroke(a, t, stroke({{0.34f, 0.34f}, {0.42f, 0.28f}, {0.52f, 0.29f}, {0.60f, 0.36f}, {0.56f, 0.45f}},
                                  {255, 209, 71, 255}, 5.0f),
                     camera, S::Viewport);
  add_drawing_stroke(a, t, stroke({{0.62f, 0.52f}, {0.55f, 0.48f}, {0.51f, 0.43f}}, {72, 224, 255, 255}, 4.5f), camera,
                     S::Viewport);
  add_drawing_stroke(a, t, stroke({{0.44f, 0.64f}, {0.49f, 0.55f}, {0.56f, 0.46f}}, {52, 217, 123, 255}, 5.0f), camera,
                     S::Minimap);
  add_text_note(a, t, {0.58f, 0.24f}, {255, 209, 71, 255}, "Rotate to Amber bridge high-ground before Urn spawn",
                camera, S::Viewport);
  add_text_note(a, t, {0.50f, 0.48f}, {72, 224, 255, 255}, "Contest Mid Boss pit & choke vision", camera, S::Minimap);
  v.side_tab = 0;
  v.show_drawings = true;
}

// Advances one step per call: the first starts the open, later ones return while it runs, and the
// one that finds a timeline applies the presets and sets replay_done. An unset variable or a
// failed open also finishes the hook. It waits until the replays view is active.
void run_replay_hooks(AppState& state, const platform::Environment& env) {
  if (state.active_view != kViewReplays || state.qa.replay_done) return;
  const auto file = text_var(env, "VELTRANE_QA_REPLAY_FILE");
  if (!file) {
    state.qa.replay_done = true;
    return;
  }
  if (file->empty()) return;
  ReplayViewState& v = state.replays.view;
  if (v.opening) return;
  if (!v.timeline && v.open_error) {  // the file would not open: its error card stays on screen
    state.qa.replay_done = true;
    return;
  }
  if (!v.timeline) {
    start_qa_replay_open(state, std::filesystem::path(*file));
    return;
  }
  preset_open_replay(state, env);
  state.qa.replay_done = true;
}

std::string qa_perf_line(const ViewportRenderer& renderer) {
  const ViewportFrameStats s = read_viewport_shared_state(renderer);
  // A frame time of 16 ms gives 62.5 fps; at 0.01 ms or less the average is used, which also
  // avoids dividing by zero.
  const float fps = s.ms > 0.01f ? 1000.0f / s.ms : s.avg_fps;
  return fmt::format("QA_PERF fps={:.1f} avg_fps={:.1f} ms={:.2f} cpu_ms={:.2f} draws={} tris={}", fps, s.avg_fps,
                     s.ms, s.cpu_ms, s.draws, s.tris);
}

void print_qa_memory_line() {
  const platform::MemoryStatus m = platform::read_memory_status();
  fmt::print("QA_MEMORY rss_kib={} peak_kib={}\n", m.rss_kib, m.peak_kib);
  // Flushed at once so that a reader on a pipe gets the line without waiting for the buffer to
  // fill.
  std::fflush(stdout);
}

void print_qa_perf_line(const AppState& state) {
  fmt::print("{}\n", qa_perf_line(state.replays.view.viewport_renderer));
  std::fflush(stdout);
}

namespace {

// Compares whole path components, so /data/cache2 is not inside /data/cache, while the folder
// itself counts as inside. Only path is normalized here; the folders must already be.
bool inside_any(const std::filesystem::path& path, const std::vector<std::filesystem::path>& folders) {
  const std::filesystem::path p = path.lexically_normal();
  for (const std::filesystem::path& f : folders) {
    const auto [end, at] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
    if (end == f.end()) return true;
  }
  return false;
}

}  // namespace

void install_disk_full_hook(AppState& state, const platform::Environment& env) {
  const auto value = env.get("VELTRANE_QA_DISK_FULL");
  if (!value) return;
  const auto seconds = parse_unsigned_decimal(trim_white_space(*value));
  if (!seconds) return;
  // The real steady clock is used here and in free_room_at, not the state's clock, so both agree
  // on when the simulated shortage ends.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(*seconds);
  std::vector<std::filesystem::path> folders;
  for (const std::filesystem::path& f : asset_cache_paths(state.data_dir)) folders.push_back(f.lexically_normal());
  state.qa.disk_full_until = until;
  state.qa.disk_full_folders = folders;
  // Captures copies, because the callback outlives this call. Until the deadline it answers ENOSPC
  // for targets in the asset cache folders; 0 lets the write go ahead.
  set_atomic_write_fault([until, folders](const std::filesystem::path& target) {
    return std::chrono::steady_clock::now() < until && inside_any(target, folders) ? ENOSPC : 0;
  });
}

std::optional<uint64_t> free_room_at(const AppState& state, const std::string& folder) {
  // Reports no room for as long as writes to these folders fail, so the free-space figure matches
  // the simulated errors.
  if (state.qa.disk_full_until && std::chrono::steady_clock::now() < *state.qa.disk_full_until &&
      inside_any(folder, state.qa.disk_full_folders))
    return 0;
  return platform::free_disk_bytes(folder);
}

void run_hero_hook(AppState& state, const platform::Environment& env) {
  // A hero already chosen is kept. While the catalog lacks the wanted name nothing is set, so a
  // later call can still succeed.
  if (state.hideout.hideout_hero) return;
  auto value = env.get("VELTRANE_QA_HERO");
  if (!value || !is_valid_utf8(*value)) return;
  const std::string wanted = ascii_lower(trim_white_space(*value));
  for (const auto& [id, hero] : state.catalog.hero_assets) {
    if (ascii_lower(hero.name) == wanted) {
      state.hideout.hideout_hero = id;
      state.builds.selected_hero = id;
      return;
    }
  }
}

std::optional<uint64_t> parse_match_hook_id(std::string_view value) {
  return parse_unsigned_decimal(trim_white_space(value));
}

void run_match_hook(AppState& state, const platform::Environment& env) {
  auto value = env.get("VELTRANE_QA_OPEN_MATCH_ID");
  if (!value || !is_valid_utf8(*value)) return;
  auto id = parse_match_hook_id(*value);
  if (!id) return;
  // open_match is skipped when the id is already current, so repeated calls do not reset and fetch
  // it again.
  if (state.live_match.live_state.current_match_id == id) return;
  open_match(state, *id);
}

void run_download_hook(AppState& state, const platform::Environment& env) {
  // Lasts for the whole process and is set only once a valid id is found, so the download is
  // requested at most once.
  static bool asked = false;
  auto value = env.get("VELTRANE_QA_DOWNLOAD_REPLAY");
  if (asked || !value || !is_valid_utf8(*value)) return;
  auto id = parse_match_hook_id(*value);
  if (!id) return;
  asked = true;
  replay_library_action(state, {library_actions::DownloadReplay{*id}});
}

void run_lookup_hook(AppState& state, const platform::Environment& env) {
  auto value = env.get("VELTRANE_QA_LOOKUP_MATCH_ID");
  if (!value || !is_valid_utf8(*value)) return;
  auto id = parse_match_hook_id(*value);
  // Neither a match already shown nor a lookup still pending is asked for again.
  if (!id || state.live_match.live_state.current_match_id == id || state.shell.pending_lookup_match_id == id) return;
  // lookup_match_id receives only the state, so the id is passed through the input field as if it
  // had been typed.
  state.shell.match_id_input = std::to_string(*id);
  lookup_match_id(state);
}

}  // namespace vv
