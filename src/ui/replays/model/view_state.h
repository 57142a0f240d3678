#pragma once
// The replays view's state: the open replay and its opening, playback, camera and panels,
// annotations, and the replay library with its labels and downloads.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "src/core/atomic_file.h"
#include "src/core/background_read.h"
#include "src/core/store_file.h"
#include "src/records/download_progress.h"
#include "src/records/asset_failure.h"
#include "src/replays/acquisition/replay_library.h"
#include "src/ui/components/player_errors.h"
#include "src/replays/analytics/minimap_frame.h"
#include "src/replays/analytics/replay_timeline.h"
#include "src/replays/analytics/slot_queries.h"
#include "src/replays/annotations/annotation_records.h"
#include "src/replays/map_tiles/map_records.h"
#include "src/replays/viewport/renderer_state.h"

namespace vv {

// The folder a read of the replay folders lists now, told by the read's thread: the one to name
// while the read does not answer. Empty until the read reaches its first folder.
class ReplayFolderTrail {
 public:
  void enter(const std::filesystem::path& folder);
  std::filesystem::path folder() const;

 private:
  mutable std::mutex mutex_;
  std::filesystem::path folder_;
};

// A read of the replay folders, made off the window's thread (a folder on a network drive that
// stopped answering holds it): a look takes the folders' stamp only, a scan the whole listing.
struct ReplayFolderQuery {
  std::optional<std::filesystem::path> deadlock_dir;
  std::filesystem::path data_dir;
  std::optional<uint64_t> account;
  bool scan = false;
  // With the start's asks of the folders that the start itself leaves alone (they may be on a
  // drive of their own): first what killed runs left in downloaded_replays is swept (the data
  // folder's sweep does not go there), then the downloads a quit cut are looked for.
  bool start_asks = false;
  std::shared_ptr<ReplayFolderTrail> trail{};  // none: nobody follows the read
  bool same_folders(const ReplayFolderQuery& o) const {
    return deadlock_dir == o.deadlock_dir && data_dir == o.data_dir && account == o.account;
  }
};
struct ReplayFolderAnswer {
  ReplayFolderQuery query;
  ReplayLibraryListing listing{};  // for a look, its stamp only
  // The start's asks answered: the cut downloads (cut_replay_downloads), when the folder listed.
  std::optional<std::vector<uint64_t>> cut_downloads{};
};
using ReplayFolderReader = std::function<ReplayFolderAnswer(const ReplayFolderQuery&)>;
// The reader the program uses: replay_folders_stamp for a look, scan_replay_files for a scan,
// the start's asks in the download folder when asked; each folder told to the query's trail.
ReplayFolderAnswer read_replay_folders(const ReplayFolderQuery& query);

// How long an asked scan is waited for before the window goes on drawing what it had; its answer
// is taken whenever it comes.
inline constexpr std::chrono::milliseconds kReplayScanWait{1500};

// The note being written.
struct PendingNote {
  std::string text;
  CameraBookmark camera;
  std::array<float, 2> screen_pos{};
  float time_s = 0.0f;
  uint8_t surface = 0;  // 0 viewport, 1 minimap
  bool focus_pending = true;  // until the editor's field has the keyboard, which it takes when it opens
};

// A viewport thumbnail to capture for a new drawing or note.
struct AnnotationThumbnailRequest {
  std::string annotation_id;
  std::string match_key;
  std::array<float, 2> norm_min{}, norm_max{};
  std::array<float, 2> surface_min{}, surface_max{};
  bool is_note = false;
};

// A damage window: its mode and, for the last-N-seconds mode, the length.
struct DamageWindowChoice {
  DamageWindowMode mode = DamageWindowMode::MatchSoFar;
  float seconds = 0.0f;
  bool operator==(const DamageWindowChoice&) const = default;
};

// The replays view's derived list of the library; dropped by every scan and label change.
struct LibraryViewCache {};

// The map bake's step while it runs (1-based, of `steps`), and when the bake and the step began.
struct MapBakeStatus {
  uint8_t step = 0;
  uint8_t steps = 0;
  std::string text;
  std::chrono::steady_clock::time_point bake_started{};
};

// "Rebuild 3D data": the caches being cleared, then the map made again, then the outcome.
struct AssetRebuild {
  enum class Phase : uint8_t { Clearing, Baking, Done, Failed };
  Phase phase = Phase::Clearing;
  uint64_t files = 0;  // removed
  uint64_t bytes = 0;
  std::optional<std::string> clear_error;
  std::optional<AssetFailure> bake_failure;
};

struct ReplayViewState {
  // Opening and the open replay.
  std::shared_ptr<const ReplayTimeline> timeline;
  MinimapFrame minimap = midtown_minimap_frame();  // the open replay's (replay_minimap_frame)
  bool opening = false;
  std::optional<uint64_t> pending_open_request;
  uint64_t open_request_counter = 0;
  std::optional<std::string> open_title;
  std::optional<std::string> open_status;
  std::optional<ReplayError> open_error;
  ui::ReplayFilePlaces open_places;  // where the player can act on the file asked for, for its error card
  float open_progress = 0.0f;

  // Playback clock.
  float current_time_s = 0.0f;
  float playback_speed = 1.0f;
  bool playing = false;

  // Camera and players.
  bool free_cam = false;
  std::array<float, 3> free_eye{10.4f, 24.0f, 73.6f};
  float free_yaw_deg = 0.0f;
  float free_pitch_deg = -18.0f;
  float free_cam_speed = 24.0f;
  float fov_deg = 68.0f;
  uint8_t followed_slot = 0;
  uint8_t selected_slot = 0;
  std::optional<uint8_t> breakdown_slot;
  bool breakdown_pinned = false;
  bool breakdown_outgoing = true;  // damage dealt first
  std::optional<uint8_t> hp_bar_hovered_slot;
  DamageWindowChoice damage_window;
  DamageWindowChoice scoreboard_damage_window;
  DamageWindowChoice side_damage_window;
  uint8_t progression_series = 0;
  bool scoreboard_visible = false;
  bool scoreboard_pinned = false;
  uint8_t kill_scope = 0;  // 0 the user's, 1 the followed player's, 2 all

  // Scene toggles and panels.
  bool show_units = true;
  bool show_vfx = true;
  bool show_wireframe = false;
  bool show_minimap = true;
  bool minimap_expanded = false;
  bool minimap_show_troopers = true;
  bool minimap_show_objectives = true;
  bool show_drawings = true;
  bool show_debug_coords = false;
  std::optional<double> coords_copied_until;
  uint8_t side_tab = 0;
  uint8_t side_tab_slot = 0;
  std::vector<uint8_t> hero_tabs;

  // Drawing and annotations. A notes file that opened damaged: its state (set aside, or the
  // reason this replay's notes are not saved) and what the player is told of it in the panel.
  ReplayAnnotations annotations;
  StoreFile annotations_file;
  std::optional<std::string> annotations_notice;
  uint8_t draw_tool = 0;  // 0 navigate, 1 pencil, 2 text note, 3 eraser
  std::array<uint8_t, 4> stroke_color{255, 209, 71, 255};
  float stroke_width = 5.0f;
  std::optional<std::vector<std::array<float, 2>>> stroke_in_progress;
  std::optional<std::vector<std::array<float, 2>>> minimap_stroke;
  std::optional<PendingNote> pending_note;
  std::optional<std::string> edit_buffer;
  std::vector<AnnotationThumbnailRequest> thumbnail_requests;

  // 3D map and models. The map bake's request lives with the application state; the frame
  // copies its loaded and loading flags here before the view draws. The bake's step, why the
  // last bake failed and why the first hero model failed are drawn over the viewport, each on
  // its card until the player hides it: a failure's card until its next failure or until the
  // player asks for the 3D data again ("3D Map", "Try again"), the bake's until the next bake.
  std::optional<MapAtlas> map_atlas;
  bool map_loading = false;
  bool map_loaded = false;
  std::optional<MapBakeStatus> map_bake_status;
  std::optional<AssetFailure> map_bake_failure;
  std::optional<AssetFailure> hero_model_failure;
  bool map_card_hidden = false;
  bool models_card_hidden = false;
  bool figures_card_hidden = false;  // the heroes that stand as plain figures, for the open replay
  bool bake_card_hidden = false;
  // An annotation thumbnail is being cut from the window's picture: no card is drawn over it.
  bool thumbnail_capturing = false;
  std::set<TileCell> requested_tiles;
  std::set<TileCell> loaded_tiles;
  // Cells whose layer did not load (missing or damaged): settled, drawn without, and the atlas's
  // tiles checked and baked again once per atlas.
  std::set<TileCell> failed_tiles;
  bool tiles_recheck_requested = false;
  std::map<uint32_t, std::string> ability_descriptions;
  ViewportRenderer viewport_renderer = std::make_shared<ViewportRendererState>();

  // Model requests of the open replay: a settled id or kind has its answer (a model or a
  // failure), the loaded ones have a model, the requested counts are the models wanted.
  std::set<uint32_t> requested_hero_models;
  std::set<uint32_t> settled_hero_models;
  std::set<uint32_t> loaded_hero_models;
  std::set<uint8_t> requested_ability_models;
  std::set<uint8_t> settled_ability_models;
  // Ability kinds answered by a failure or a placeholder (no cache file behind it).
  std::set<uint8_t> unmade_ability_models;
  std::set<uint8_t> loaded_npc_models;
  std::set<uint8_t> settled_npc_models, settled_neutral_models, settled_prop_models, settled_orb_models;
  uint64_t requested_hero_count = 0;
  uint64_t requested_ability_count = 0;
  bool models_requested = false;  // a model request went out; cleared when the models are asked for again

  // Replay library, written by the scan only.
  std::vector<ReplayLibraryEntry> library_entries;
  std::optional<uint64_t> library_account;
  uint64_t library_revision = 0;
  bool library_scanned = false;
  ReplayFolderWatch library_watch;  // the scan's stamp of the folders, checked for new files
  BackgroundRead<ReplayFolderAnswer> folder_read;  // the look or scan that is out
  std::shared_ptr<ReplayFolderTrail> folder_trail;  // of the read that is out, or was last
  ReplayFolderReader folder_reader = read_replay_folders;
  bool scan_wanted = false;  // a scan is asked and starts once the read that is out answered
  // Set by the start: every read carries the start's asks until one answers them for the present
  // folders; the cut downloads it found wait in cut_downloads_found for the window to resume.
  bool start_asks_wanted = false;
  std::vector<uint64_t> cut_downloads_found;
  std::optional<std::string> folder_silence_said;  // the status line that said a read is out
  std::optional<LibraryViewCache> library_view_cache;
  uint64_t obsolete_cache_count = 0;
  uint64_t obsolete_cache_bytes = 0;
  ReplayStorageStats storage_stats;
  std::optional<AssetRebuild> asset_rebuild;

  // Labels, downloads and selection.
  std::map<std::string, std::string> replay_labels;
  StoreFile replay_labels_file;
  std::set<uint64_t> downloads_in_progress;
  std::map<uint64_t, DownloadProgress> download_progress;  // of the downloads in progress
  std::map<uint64_t, std::string> download_errors;
  std::set<uint64_t> downloads_not_ready;  // failed because the replay is not there yet
  std::optional<uint64_t> pending_detail_request;
  std::optional<std::filesystem::path> last_downloaded_path;
  std::optional<std::string> selected_library_key;
};

// The player asked for the 3D data again: every card hidden shows again.
void show_asset_cards(ReplayViewState& view);

// Every model of the open replay is to be asked for again (a new replay, or the 3D caches
// rebuilt): the requests, their answers, the placeholders and the hero failure are forgotten;
// the models drawn stay until their new ones arrive.
void forget_replay_models(ReplayViewState& view);

// Rebuilds the library fields from the disk; nothing of the previous scan survives. The scan runs
// off the window's thread (after the read that is out, if one is) and is waited for at most
// `wait`; true when its answer is in. Otherwise it lands by land_replay_folder_read.
bool scan_replay_library(ReplayViewState& view, const std::optional<std::filesystem::path>& deadlock_dir,
                         const std::filesystem::path& data_dir, std::optional<uint64_t> account,
                         std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now(),
                         std::chrono::milliseconds wait = kReplayScanWait);

// The library's look for files that came or went, once a scan is in: started when a check is
// due at `now` and no read is out.
void look_at_replay_folders(ReplayViewState& view, const std::optional<std::filesystem::path>& deadlock_dir,
                            const std::filesystem::path& data_dir, std::optional<uint64_t> account,
                            std::chrono::steady_clock::time_point now);

// What the read that was out brought, taken here: a scan of the folders asked now is applied; a
// look is compared with the last scan, and a change that held still asks a scan. An answer for
// other folders or another account asks a scan of the present ones. A scan asked starts here
// once no read is out.
enum class ReplayFolderLanding : uint8_t { Nothing, Looked, Scanned };
ReplayFolderLanding land_replay_folder_read(ReplayViewState& view, const std::optional<std::filesystem::path>& deadlock_dir,
                                            const std::filesystem::path& data_dir, std::optional<uint64_t> account,
                                            std::chrono::steady_clock::time_point now);

}  // namespace vv
