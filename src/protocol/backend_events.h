#pragma once
// The backend channel's events (34 kinds): roster, profiles, history, matches, images, config,
// builds, hero info and the server blocker. Large payloads are owned pointers.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "src/api/api_records.h"
#include "src/api/asks_under_way.h"
#include "src/builds/builds_records.h"
#include "src/config_manager/folder_check.h"
#include "src/config_manager/managed_mod.h"
#include "src/config_manager/settings.h"
#include "src/config_manager/work_progress.h"
#include "src/core/image_decode.h"
#include "src/history/history_records.h"
#include "src/info/hero_info_data.h"
#include "src/log_watcher/log_watcher_state.h"
#include "src/protocol/event_box.h"
#include "src/records/asset_failure.h"
#include "src/records/assets.h"
#include "src/records/download_progress.h"
#include "src/records/profile_records.h"
#include "src/server_blocker/sdr_records.h"

namespace vv {

// The match-view record of one match, live or finished.
using RosterSnapshot = LogWatcherState;

namespace backend_events {

struct AssetCatalog {
  static constexpr uint8_t kKind = 0;
  std::vector<HeroAsset> heroes;
  std::vector<RankAsset> ranks;
  std::vector<ItemAsset> items;
};
struct BackendError {
  static constexpr uint8_t kKind = 1;
  std::string message;
};
struct LiveSnapshot {
  static constexpr uint8_t kKind = 2;
  RosterSnapshot snapshot;
};
struct AverageBadges {
  static constexpr uint8_t kKind = 3;
  std::map<RosterProfileKey, RosterPlayerProfile> players;
};
struct PlayerProfiles {
  static constexpr uint8_t kKind = 4;
  LocalProfileSummary profile;  // its account_id and loading flag included
};
struct HistoryRows {
  static constexpr uint8_t kKind = 5;
  uint32_t account_id = 0;
  std::map<uint32_t, std::string> player_names;
  std::map<uint64_t, std::vector<uint32_t>> match_items;
  std::map<uint64_t, MatchRowExtra> row_extras;
  // What of the rows' answer is still coming (empty: nothing more; none: not told here).
  std::optional<HistoryRowsProgress> progress;
  // Rows whose items the item list lacks while that list is asked again: how many it lacks (the
  // rows' boxes say the list is being updated); 0: no longer.
  std::map<uint64_t, uint16_t> items_updating;
  // Rows whose items the item list still lacks after it was asked again (the assets service does
  // not list a patch's items yet): how many; 0: it knows them now.
  std::map<uint64_t, uint16_t> items_unlisted;
  // Rows the community API has not stored yet, and when each is asked again; a row that comes
  // (in row_extras) is no longer one of them.
  std::map<uint64_t, UnstoredRow> unstored;
  // When what the last ask of the rows gave up is asked again by itself (Unix seconds).
  std::optional<uint64_t> asked_again_at;
};
struct MatchMetadata {
  static constexpr uint8_t kKind = 6;
  uint64_t match_id = 0;
  OrError<RosterSnapshot> result;
};
struct AwaitedMatch {
  static constexpr uint8_t kKind = 7;
  std::optional<uint64_t> match_id;  // none: nothing is awaited any more
};
struct PendingCheckState {
  static constexpr uint8_t kKind = 8;
  uint64_t match_id = 0;
  uint8_t state = 0;
};
struct PendingChecked {
  static constexpr uint8_t kKind = 9;
  uint64_t match_id = 0;
};
struct LocalMatches {
  static constexpr uint8_t kKind = 10;
  std::vector<LocalMatchSnapshot> matches;
};
struct WatchedMatches {
  static constexpr uint8_t kKind = 11;
  std::vector<WatchedMatchRecord> matches;
};
struct MatchLookup {
  static constexpr uint8_t kKind = 12;
  uint64_t match_id = 0;
  OrError<RosterSnapshot> result;
};
struct ReplayDownloaded {
  static constexpr uint8_t kKind = 13;
  uint64_t match_id = 0;
  OrError<Path> result;
  // A failure because the replay is not there yet (no download key, or not on Valve's server):
  // the row says Not Ready rather than Retry.
  bool not_ready = false;
};
struct MatchDetailReady {
  static constexpr uint8_t kKind = 14;
  uint64_t match_id = 0;
  std::optional<std::string> error;
};
// A success reaches the status line only when `count` is not 0.
struct SyncNotice {
  static constexpr uint8_t kKind = 15;
  bool ok = true;
  uint64_t count = 0;
  std::string text;
  // The outcome of a Sync of the player's profile and history: a failure's line goes once the
  // profile comes whole.
  bool about_profile = false;
};
struct ImageReady {
  static constexpr uint8_t kKind = 16;
  DecodedImage image;
};
// The game-config answers; `notice`: what opening the game folder's record found for the mods
// page (a damaged list rebuilt, a cut-off change not put back), empty when nothing.
struct ConfigApplied {
  static constexpr uint8_t kKind = 17;
  ConfigMode mode = ConfigMode::Stats;
  std::vector<ManagedMod> mods;
  std::string message;
  std::string notice;
};
struct ActionFailed {
  static constexpr uint8_t kKind = 18;
  std::string message;
  std::string notice;
};
// `failure`: what a mod command could not do (a mod's file not placed, its copy gone), shown as
// the Settings window's failure line beside the new list; empty when it did all. `message`: what
// it did that the player should hear of (a file taken as a mod's new version), the success line.
struct ModsChanged {
  static constexpr uint8_t kKind = 19;
  std::vector<ManagedMod> mods;
  std::string notice;
  std::string failure = {};
  std::string message = {};
  // A delete that found no trash on the copy's disk (nothing changed): the question whether to
  // delete the mod `no_trash_mod` for good.
  std::string no_trash = {};
  std::string no_trash_mod = {};
};
struct BuildsCatalogLoaded {
  static constexpr uint8_t kKind = 20;
  std::unique_ptr<BuildsCatalog> catalog;
};
struct BuildsCatalogFailed {
  static constexpr uint8_t kKind = 21;
  std::string message;
};
struct BuildsLoaded {
  static constexpr uint8_t kKind = 22;
  uint32_t account_id = 0;  // the account the load was for
  OrError<HeroBuildsFile> result;
  std::optional<BackupFileEntry> newest_copy = std::nullopt;  // a failed load: the newest of the save's copies
};
struct BuildsSaved {
  static constexpr uint8_t kKind = 23;
  uint64_t generation = 0;
  OrError<Path> result;  // the written build file, or the error
};
struct BuildBackups {
  static constexpr uint8_t kKind = 24;
  std::vector<BackupBuildRow> backups;
};
// The Info tab's tables, read from the game's own definitions.
struct HeroInfo {
  static constexpr uint8_t kKind = 25;
  std::vector<HeroInfoEntry> heroes;
  std::vector<BoonLevelRow> boon_levels;
  bool game_data_loaded = false;
  // Set when the game's definitions could not be read (no game folder or tool, a tool refused
  // or failing, an unreadable copy): the tables are then empty and the window keeps its own.
  std::optional<AssetFailure> game_data_error;
};
struct SdrPops {
  static constexpr uint8_t kKind = 26;
  std::vector<SdrPopInfo> pops;
  std::string source;
};
struct ServerBlockStatus {
  static constexpr uint8_t kKind = 27;
  vv::ServerBlockStatus status;
};
// A reading of the console log asked for by the MATCH click found no live match, or could not be
// read: a player's text, for the main window.
struct LiveViewFailed {
  static constexpr uint8_t kKind = 28;
  std::string message;
};
// How far a replay download has come while it runs (its end is ReplayDownloaded).
struct ReplayDownloadProgress {
  static constexpr uint8_t kKind = 29;
  uint64_t match_id = 0;
  DownloadProgress progress;
};
// Steam names that did not come at first, asked again: the shown matches' rows take them.
struct PlayerNames {
  static constexpr uint8_t kKind = 30;
  std::map<uint32_t, std::string> names;
};
// Steam profile visibilities that did not come at first, asked again: the live board's
// profiles of these players take them.
struct PlayerVisibility {
  static constexpr uint8_t kKind = 31;
  std::map<uint32_t, SteamVisibility> visibility;
};

// The data centres the console log at `console_log_path` names (data_center.h), read by the
// backend: at start, after the log's folder changed and at each relay refresh.
struct MatchDataCenters {
  static constexpr uint8_t kKind = 32;
  std::filesystem::path console_log_path;
  DataCenterSightings sightings;
};

// The heroes and items that matches named and the lists in hand lack, while those lists are
// asked again for them (empty: no list is); the boxes that show one say the list is being
// updated.
struct ListsUpdating {
  static constexpr uint8_t kKind = 33;
  std::vector<uint32_t> heroes;
  std::vector<uint32_t> items;
};

// The asks of the outside services that have waited a few seconds for their answer, in what
// they are for (none: nothing waits), and when the player's profile that failed is asked again
// and how long that ask will wait, while it is failing. Sent when any of it changes.
struct ServiceWaits {
  static constexpr uint8_t kKind = 34;
  std::vector<ServiceWait> waits;
  std::optional<uint64_t> profile_asked_again_at;  // Unix seconds
  uint32_t profile_next_limit_s = 0;
  bool operator==(const ServiceWaits&) const = default;
};
// How far a game-config job reading or moving GBs has come (a check of new addons, an apply
// copying mods): what it does, the file it is at, its bytes and the whole job's.
struct ModsWorkProgress {
  static constexpr uint8_t kKind = 35;
  WorkProgress progress;
};
// CheckGameFolder's answer: the folder's mode, its mods as they are now known, the bridge flag and
// what opening the record found (or why it could not be opened) for the mods page.
struct GameFolderChecked {
  static constexpr uint8_t kKind = 36;
  std::filesystem::path deadlock_dir;
  GameFolderMods mods;
};

using Variant = std::variant<AssetCatalog, BackendError, LiveSnapshot, AverageBadges, PlayerProfiles, HistoryRows,
                             MatchMetadata, AwaitedMatch, PendingCheckState, PendingChecked, LocalMatches,
                             WatchedMatches, MatchLookup, ReplayDownloaded, MatchDetailReady, SyncNotice, ImageReady,
                             ConfigApplied, ActionFailed, ModsChanged, BuildsCatalogLoaded, BuildsCatalogFailed,
                             BuildsLoaded, BuildsSaved, BuildBackups, HeroInfo, SdrPops, ServerBlockStatus,
                             LiveViewFailed, ReplayDownloadProgress, PlayerNames, PlayerVisibility, MatchDataCenters,
                             ListsUpdating, ServiceWaits, ModsWorkProgress, GameFolderChecked>;

}  // namespace backend_events

using BackendEvent = detail::EventBox<backend_events::Variant>;
extern template struct detail::EventBox<backend_events::Variant>;

static_assert(std::variant_size_v<backend_events::Variant> == 37);
static_assert(detail::kinds_rise<backend_events::Variant>());

}  // namespace vv
