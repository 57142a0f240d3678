#pragma once
// The parts of the match, showcase, replays and info view states that the frame, the top bar and
// the Settings window read. Each view adds its own fields as it is built.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/info/hero_info_records.h"
#include "src/log_watcher/log_watcher_state.h"

namespace vv {

// Per-team totals of a match view, made for one live revision.
struct TeamSummary {
  uint64_t live_revision = 0;
  std::optional<std::string> region_label;
};

// The last finished match, kept on screen for `hold` after it was stored.
struct PostMatchView {
  LogWatcherState state;
  TeamSummary summary;
  std::chrono::steady_clock::time_point stored_at{};
  std::chrono::seconds hold{60};
};

// The hideout showcase scene's flags.
struct ShowcaseState {
  std::chrono::steady_clock::time_point showcase_clock{};
  float showcase_fade = 0.0f;
  bool showcase_suspended = false;
  bool showcase_stage_loaded = false;
  bool showcase_stage_loading = false;
  bool showcase_scene_started = false;
};

struct ReplayLibraryPlayer {
  uint32_t hero_id = 0;
};

// One replay file of the library with the bytes of its caches.
struct ReplayLibraryEntry {
  uint64_t file_bytes = 0;
  uint64_t cache_bytes = 0;
  uint8_t cached = 0;
  std::vector<ReplayLibraryPlayer> players;
};

struct ReplaysViewState {
  std::vector<ReplayLibraryEntry> replay_library;
  bool replay_library_scanned = false;
  uint64_t extra_cache_count = 0;
  uint64_t extra_cache_bytes = 0;
};

// Count and sums over the replay library for the storage page; the sums saturate.
struct LibrarySummary {
  uint64_t count = 0;
  uint64_t replay_bytes = 0;
  uint64_t cached_count = 0;
  uint64_t cache_bytes = 0;
  bool operator==(const LibrarySummary&) const = default;
};
LibrarySummary summarize_library(const std::vector<ReplayLibraryEntry>& library);

// The Info tab's rows and its one-shot request flags.
struct InfoViewState {
  std::vector<HeroInfoRow> hero_info;
  std::vector<AbilityInfoRow> hero_info_abilities;
  bool hero_info_loaded = false;
  bool hero_info_requested = false;
  bool hero_images_requested = false;
};

}  // namespace vv
