#pragma once
// Automated runs: when to take the screenshot, and how it is written.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/main/screenshot_file.h"
#include "src/main/app_state.h"
#include "src/platform/environment.h"
#include "src/platform/gui_context.h"
#include "src/replays/viewport/renderer_state.h"

namespace vv {

// What the screenshot trigger looks at. Inputs of views that are not there yet keep their
// "not ready" values, so only the time-outs fire for them.
struct ScreenshotReadiness {
  double t = 0.0;  // seconds since the state was built
  std::optional<double> fixed_wait_s;  // VELTRANE_QA_SCREENSHOT_WAIT: the next one is taken at this time, ready or not
  uint8_t active_view = 0;
  bool images_settled = false;
  bool profile_loading = false;
  bool catalog_answered = false;

  // Live match.
  bool qa_live_wait = false;
  bool opened_match_flag = false;
  bool match_result_known = false;
  bool live_in_progress = false;
  bool roster_present = false;
  size_t roster_player_stats = 0;

  // Replays.
  bool replay_file_set = false;  // VELTRANE_QA_REPLAY_FILE present
  bool replay_loading = false;
  bool replay_open = false;
  bool map_ready = false;
  bool map_baking = false;
  bool scene_ok = false;  // the replays view's tile check; only read with a replay file
  bool qa_replay_done = false;
  bool hero_assets_empty = true;
  bool models_requested = false;
  size_t settled_hero_models = 0;
  size_t requested_hero_count = 0;
  std::vector<uint8_t> settled_npc_kinds;
  size_t settled_neutral_models = 0;
  size_t settled_prop_models = 0;
  size_t settled_orb_models = 0;
  size_t settled_ability_models = 0;
  size_t requested_ability_count = 0;

  // Builds.
  bool qa_builds_done = false;
  bool builds_catalog = false;
  bool builds_edit_mode = false;

  // Info.
  bool info_game_data_loaded = false;
  double info_request_age = -1.0;  // seconds since LoadHeroInfo went out; negative before

  // Hideout & History and Builds.
  bool studio_hero_model = false;
  bool showcase_stage_loaded = false;
  // For each of the first six history rows: its end items or row extras have arrived.
  std::vector<bool> first_rows_detailed;
};

// NPC kinds an automated replay run waits for.
inline constexpr std::array<uint8_t, 10> kAwaitedNpcKinds{0, 1, 8, 9, 10, 11, 12, 13, 15, 16};

// Info: from 5 s on, once the game data has arrived, the catalog answered without heroes (no
// request can go out) or the request went out 15 s ago, and the pictures have settled.
bool screenshot_ready(const ScreenshotReadiness& r);
// 120 s in Replays; Builds 65 s while editing, else 70 s; 65 s elsewhere.
double screenshot_timeout_seconds(const ScreenshotReadiness& r);
// Ready, or timed out.
bool screenshot_due(const ScreenshotReadiness& r);

// VELTRANE_QA_SCREENSHOT_WAIT: whole seconds, comma-separated, in the order given ("10,30,70");
// pieces that are no number are left out.
std::vector<double> screenshot_waits(std::string_view text);
// Where screenshot `index` of `waits` goes: `path` itself for a single one, else the time before
// the extension ("shot.png" at 30 s: "shot_30s.png").
std::filesystem::path screenshot_path_at(const std::filesystem::path& path, const std::vector<double>& waits,
                                         size_t index);

// The replay hooks of automated runs, in every Replays frame until they are done: open the
// replay of VELTRANE_QA_REPLAY_FILE, then once it is open preset the time, players, camera,
// demo annotations, playback, readout and side panel from the other VELTRANE_QA_REPLAY_ values.
void run_replay_hooks(AppState& state, const platform::Environment& env);
// The fixed demo content: three strokes and two notes at the current time and camera.
void place_demo_annotations(AppState& state);

// "QA_PERF fps=… avg_fps=… ms=… cpu_ms=… draws=… tris=…" from the renderer's statistics.
std::string qa_perf_line(const ViewportRenderer& renderer);
// Prints the line and a line break on standard output.
void print_qa_perf_line(const AppState& state);
// "QA_MEMORY rss_kib=… peak_kib=…" on standard output, from /proc/self/status.
void print_qa_memory_line();

// VELTRANE_QA_DISK_FULL: whole seconds from now during which the disk holding the 3D caches
// (asset_cache_paths) is full: every write into them meets ENOSPC (set_atomic_write_fault), and
// the free room told of them is 0. Then both are the system's again. No value: nothing changes.
void install_disk_full_hook(AppState& state, const platform::Environment& env);
// The room free at a folder's disk (platform::free_disk_bytes), 0 while the hook's full disk lasts.
std::optional<uint64_t> free_room_at(const AppState& state, const std::string& folder);

// VELTRANE_QA_HERO: only while no hideout hero is chosen.
void run_hero_hook(AppState& state, const platform::Environment& env);
// The match id of a VELTRANE_QA_OPEN_MATCH_ID value: trimmed, one leading "+" allowed.
std::optional<uint64_t> parse_match_hook_id(std::string_view value);
// Opens the VELTRANE_QA_OPEN_MATCH_ID match unless it is already the live state's match.
void run_match_hook(AppState& state, const platform::Environment& env);
// Looks the VELTRANE_QA_LOOKUP_MATCH_ID match up as if typed into the Match ID field, unless it
// is already shown or being looked up.
void run_lookup_hook(AppState& state, const platform::Environment& env);
// Downloads the VELTRANE_QA_DOWNLOAD_REPLAY match's replay as its row's button would, once a run.
void run_download_hook(AppState& state, const platform::Environment& env);

}  // namespace vv
