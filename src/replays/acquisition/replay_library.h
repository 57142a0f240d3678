#pragma once
// The replay library: the .dem files in the game's replay folder and in downloaded_replays,
// each with what is known of it without opening it (the header of a cache whose whole file
// checks, cached match detail, annotation summary), and the disk footprint of the replays and
// their caches.
#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/text.h"

namespace vv {

struct ReplayLibraryPlayer {
  std::string name;
  uint32_t account_id = 0;
  uint32_t hero_id = 0;
  uint32_t net_worth = 0;
  uint16_t kills = 0;
  uint16_t deaths = 0;
  uint16_t assists = 0;
  bool is_user = false;
  uint8_t team = 0;  // 2 or 3
  bool operator==(const ReplayLibraryPlayer&) const = default;
};

struct ReplayAnnotationPreview {
  float time_s = 0.0f;
  bool is_note = false;
  std::string text;  // a note's text, or "{label} ({n} strokes)"
  bool operator==(const ReplayAnnotationPreview&) const = default;
};

struct ReplayLibraryEntry {
  std::optional<uint64_t> match_id;
  std::filesystem::path path;
  std::string file_name;
  std::string stem;
  std::filesystem::path cache_path;
  std::vector<ReplayAnnotationPreview> annotation_preview;  // at most 5
  std::vector<ReplayLibraryPlayer> players;
  std::optional<std::string> map_name;
  std::optional<float> duration_s;
  uint64_t file_bytes = 0;
  uint64_t cache_bytes = 0;
  uint64_t modified_unix_s = 0;
  uint64_t annotation_count = 0;
  uint64_t note_count = 0;
  uint64_t drawing_count = 0;
  bool has_detail = false;
  uint8_t winning_team = 0;  // 2 or 3 when has_detail
  bool has_cache = false;
  bool operator==(const ReplayLibraryEntry&) const = default;
};

// What a listing of the library's folders shows of each .dem file. Two equal stamps: no replay
// arrived, went, grew or was rewritten in between.
struct ReplayFileMark {
  uint8_t folder = 0;  // 0 the game's replay folder, 1 downloaded_replays
  std::string name;
  uint64_t bytes = 0;
  int64_t modified_ns = 0;
  auto operator<=>(const ReplayFileMark&) const = default;
};
struct ReplayFolderStamp {
  std::vector<ReplayFileMark> files;  // sorted
  bool operator==(const ReplayFolderStamp&) const = default;
};

// What one scan found: the entries newest first, the outdated cache files, and the folders'
// stamp taken before the listing (a file that arrives meanwhile shows as a change later).
struct ReplayLibraryListing {
  std::vector<ReplayLibraryEntry> entries;
  uint64_t obsolete_cache_count = 0;
  uint64_t obsolete_cache_bytes = 0;
  ReplayFolderStamp stamp;
};

// <deadlock>/game/citadel/replays and <data>/downloaded_replays.
std::filesystem::path game_replays_dir(const std::filesystem::path& deadlock_dir);
std::filesystem::path downloaded_replays_dir(const std::filesystem::path& data_dir);
// The download destination: the game's replay folder when the Deadlock folder is known.
std::filesystem::path replay_download_dir(const std::optional<std::filesystem::path>& deadlock_dir,
                                          const std::filesystem::path& data_dir);

// The decimal number before the first '_' of a file stem: digits with one optional leading
// '+', no overflow.
std::optional<uint64_t> replay_match_id_from_stem(std::string_view stem);
// The text after the last '.', none for a name whose only '.' leads it and for "..".
bool has_extension_ignore_case(const std::filesystem::path& path, std::string_view extension);

// Told of each folder of the library before it is listed: a listing that never returns (a
// drive that stopped answering) is in the last folder told.
using ReplayFolderEntered = std::function<void(const std::filesystem::path&)>;

// Lists both folders; every unreadable folder, file or record is skipped. A match id seen
// twice keeps the first file (the game's folder first). `account` is the selected SteamID64.
ReplayLibraryListing scan_replay_files(const std::optional<std::filesystem::path>& deadlock_dir,
                                    const std::filesystem::path& data_dir, std::optional<uint64_t> account,
                                    const ReplayFolderEntered& entered = {});

// The .dem files (links followed to regular files) of the folders scan_replay_files lists, with
// their lengths and times; a folder that is missing or cannot be listed adds nothing.
ReplayFolderStamp replay_folders_stamp(const std::optional<std::filesystem::path>& deadlock_dir,
                                       const std::filesystem::path& data_dir, const ReplayFolderEntered& entered = {});

// The library's look for replays that arrived while the program runs (saved by the game, copied
// in) or went: at most one listing of the folders per kReplayFolderCheckPeriod, compared with
// the stamp of the last scan. A change counts once it has held still for one period, so that a
// file still being written is scanned once, whole, and not at every check while it grows.
inline constexpr std::chrono::milliseconds kReplayFolderCheckPeriod{2000};
struct ReplayFolderWatch {
  ReplayFolderStamp scanned;  // the folders as the last scan found them
  std::optional<ReplayFolderStamp> changed;  // a listing unlike `scanned`, seen at the last check
  std::optional<std::chrono::steady_clock::time_point> checked_at;
};
// True when a check is due at `now`.
bool replay_folder_check_due(const ReplayFolderWatch& watch, std::chrono::steady_clock::time_point now);
// Takes the listing of a check: true when the folders differ from `watch.scanned` as they did at
// the previous check; the caller then scans again (which stores the new stamp).
bool replay_folders_settled(ReplayFolderWatch& watch, ReplayFolderStamp listed);
// The check in one: due at `now`, then the folders listed here and settled.
bool replay_folders_changed(ReplayFolderWatch& watch, const std::optional<std::filesystem::path>& deadlock_dir,
                            const std::filesystem::path& data_dir, std::chrono::steady_clock::time_point now);

// Disk footprint: the library's replays, its current caches (entries with cache bytes) and
// the outdated cache files. Every sum saturates.
struct ReplayStorageStats {
  uint64_t dem_count = 0;
  uint64_t dem_bytes = 0;
  uint64_t cache_count = 0;
  uint64_t cache_bytes = 0;
  uint64_t stale_cache_count = 0;
  uint64_t stale_cache_bytes = 0;
  // The 3D data made from the game files (maps, models, hideout stage, hero data) as last measured.
  uint64_t asset_cache_files = 0;
  uint64_t asset_cache_bytes = 0;
  uint64_t all_cache_bytes() const;
  uint64_t all_cache_files() const;
  uint64_t total_bytes() const;
  bool operator==(const ReplayStorageStats&) const = default;
};
ReplayStorageStats replay_storage_stats(const std::vector<ReplayLibraryEntry>& entries, uint64_t stale_count,
                                        uint64_t stale_bytes);

uint64_t saturating_add_u64(uint64_t a, uint64_t b);

}  // namespace vv
