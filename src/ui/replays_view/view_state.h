#pragma once
// The replays view's state: the open replay and its opening, playback, camera and panels,
// annotations, and the replay library with its labels and downloads.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "src/replays/acquisition/replay_library.h"
#include "src/replays/analytics/replay_timeline.h"
#include "src/replays/annotations/annotation_records.h"

namespace vv {

// The note being written.
struct PendingNote {
  std::string text;
  CameraBookmark camera;
  std::array<float, 2> screen_pos{};
  float time_s = 0.0f;
  uint8_t surface = 0;  // 0 viewport, 1 minimap
};

// The replays view's derived list of the library; dropped by every scan and label change.
struct LibraryViewCache {};

struct ReplayViewState {
  // Opening and the open replay.
  std::shared_ptr<const ReplayTimeline> timeline;
  bool opening = false;
  std::optional<uint64_t> pending_open_request;
  uint64_t open_request_counter = 0;
  std::optional<std::string> open_title;
  std::optional<std::string> open_status;
  std::optional<std::string> open_error;
  float open_progress = 0.0f;

  // Playback clock.
  float current_time_s = 0.0f;
  float playback_speed = 1.0f;
  bool playing = false;

  // Camera and players.
  bool free_cam = false;
  std::array<float, 3> free_eye{};
  float free_yaw_deg = 0.0f;
  float free_pitch_deg = 0.0f;
  uint8_t followed_slot = 0;
  uint8_t selected_slot = 0;
  std::optional<uint8_t> breakdown_slot;
  bool breakdown_pinned = false;
  std::optional<uint8_t> hp_bar_hovered_slot;
  bool scoreboard_visible = false;

  // Scene toggles and panels.
  bool show_drawings = true;
  uint8_t side_tab = 0;
  uint8_t side_tab_slot = 0;
  std::vector<uint8_t> hero_tabs;

  // Drawing and annotations.
  ReplayAnnotations annotations;
  std::optional<PendingNote> pending_note;
  std::optional<std::string> edit_buffer;

  // Model requests of the open replay.
  std::set<uint32_t> requested_hero_models;
  std::set<uint32_t> settled_hero_models;
  std::set<uint8_t> requested_ability_models;
  std::set<uint8_t> settled_ability_models;
  uint64_t requested_hero_count = 0;
  uint64_t requested_ability_count = 0;

  // Replay library, written by the scan only.
  std::vector<ReplayLibraryEntry> library_entries;
  std::optional<uint64_t> library_account;
  uint64_t library_revision = 0;
  bool library_scanned = false;
  std::optional<LibraryViewCache> library_view_cache;
  uint64_t obsolete_cache_count = 0;
  uint64_t obsolete_cache_bytes = 0;
  ReplayStorageStats storage_stats;

  // Labels, downloads and selection.
  std::map<std::string, std::string> replay_labels;
  std::set<uint64_t> downloads_in_progress;
  std::map<uint64_t, std::string> download_errors;
  std::optional<uint64_t> pending_detail_request;
  std::optional<std::filesystem::path> last_downloaded_path;
  std::optional<std::string> selected_library_key;
};

// Rebuilds the library fields from the disk; nothing of the previous scan survives.
void scan_replay_library(ReplayViewState& view, const std::optional<std::filesystem::path>& deadlock_dir,
                         const std::filesystem::path& data_dir, std::optional<uint64_t> account);

}  // namespace vv
