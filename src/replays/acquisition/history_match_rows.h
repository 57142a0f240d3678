#pragma once
// Ready-made rows of the match history: texts, items, roster chips and whether the match's
// replay is on disk, being downloaded, unavailable on Valve's servers or downloadable.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "src/api/api_records.h"
#include "src/history/history_records.h"
#include "src/records/assets.h"
#include "src/records/download_progress.h"
#include "src/records/match_detail_cache.h"
#include "src/records/match_history_entry.h"
#include "src/replays/acquisition/replay_library.h"
#include "src/replays/annotations/annotation_records.h"

namespace vv {

struct ItemChip {
  std::string texture_key;  // "item_{id}"
  std::string name;         // "Item {id}" when not in the catalogue
  std::string slot_type;    // "other" when unknown
  uint32_t item_id = 0;
  uint32_t tier = 1;
  uint32_t cost = 0;
  bool operator==(const ItemChip&) const = default;
};

struct RosterChip {
  std::string texture_key;  // "hero_{id}"
  std::string hero_name;
  std::string player_name;
  uint32_t account_id = 0;
  uint32_t hero_id = 0;
  bool is_user = false;
  bool hero_updating = false;  // the hero list lacks the hero while it is asked again
  bool operator==(const RosterChip&) const = default;
};

namespace replay_availability {
struct Local {
  std::filesystem::path path;
  bool has_resume = false;  // the bookmark stands 3 s or more into the recording
  uint32_t resume_s = 0;    // the match clock there, whole seconds
  bool operator==(const Local&) const = default;
};
struct Downloading {
  std::string label;  // "45 %", "Waiting"; empty before the first bytes
  std::string words;  // how far it has come, for the tooltip
  bool operator==(const Downloading&) const = default;
};
struct Unavailable {
  std::string error;
  bool operator==(const Unavailable&) const = default;
};
struct Downloadable {
  std::optional<std::string> error;  // none: never failed
  bool operator==(const Downloadable&) const = default;
};
}  // namespace replay_availability
using ReplayAvailability = std::variant<replay_availability::Local, replay_availability::Downloading,
                                        replay_availability::Unavailable, replay_availability::Downloadable>;

struct HistoryMatchRow {
  std::string title;
  std::string hero_texture_key;
  std::string mode_label;
  std::string net_worth_text;
  std::string duration_text;
  std::string age_text;
  std::vector<ItemChip> items;
  std::vector<RosterChip> friendly;  // at most 6
  std::vector<RosterChip> enemy;     // at most 6
  std::optional<std::string> pending_status;
  ReplayAvailability availability;
  uint64_t match_id = 0;
  uint32_t hero_id = 0;
  uint32_t kills = 0;
  uint32_t deaths = 0;
  uint32_t assists = 0;
  float kda = 0.0f;
  bool won = false;
  bool items_known = false;
  // Items of the match the item list lacks while that list is asked again: their boxes say so;
  // likewise the hero, when the hero list lacks it.
  uint16_t items_updating = 0;
  bool hero_updating = false;
  // The community API has not stored the match yet: when it is asked again, and that in the
  // window's words.
  std::optional<UnstoredRow> unstored;
  std::string unstored_when;
  bool expanded = false;
  bool operator==(const HistoryMatchRow&) const = default;
};

// A match of the user still being resolved; key "{name}.{match}.{outcome}.{age}".
struct PendingLocalMatch {
  std::string key;
  std::string title;
  uint64_t match_id = 0;
  uint8_t outcome = 2;  // 0 defeat, 1 victory, 2 pending
  bool operator==(const PendingLocalMatch&) const = default;
};

// What a history row knows of the match's replay.
struct ReplayAvailabilityInputs {
  const std::vector<ReplayLibraryEntry>* library = nullptr;
  const std::set<uint64_t>* downloads_in_progress = nullptr;
  const std::map<uint64_t, std::string>* download_errors = nullptr;
  const std::unordered_map<std::string, ReplayBookmark>* bookmarks = nullptr;
  const std::map<uint64_t, DownloadProgress>* download_progress = nullptr;
  const std::set<uint64_t>* downloads_not_ready = nullptr;  // failed: not there yet
};

// The inputs of next_history_row; absent maps count as empty. `entries` is consumed from the
// front; `pending` receives the entries still being resolved.
struct HistoryRowContext {
  std::span<const MatchHistoryEntry> entries;
  const std::map<uint32_t, HeroAsset>* heroes = nullptr;
  const std::map<uint64_t, MatchRowExtra>* row_extras = nullptr;
  const std::map<uint64_t, std::vector<uint32_t>>* final_items = nullptr;
  const std::map<uint32_t, ItemAsset>* items = nullptr;
  const std::map<uint64_t, uint16_t>* items_updating = nullptr;
  const std::set<uint32_t>* heroes_updating = nullptr;
  const std::map<uint64_t, UnstoredRow>* unstored = nullptr;
  uint32_t user_account = 0;
  uint64_t now = 0;
  ReplayAvailabilityInputs replays;
  std::vector<PendingLocalMatch>* pending = nullptr;
  // The row's age text for a start time; the row leaves it empty without one.
  std::function<std::string(uint64_t start_time)> age_text;
};

std::optional<HistoryMatchRow> next_history_row(HistoryRowContext& ctx);
ReplayAvailability classify_replay_availability(uint64_t match_id, const ReplayAvailabilityInputs& replays);
// A chip's hero is updating when `heroes_updating` (may be unset) names it and `heroes` lacks it.
std::vector<RosterChip> collect_roster_chips(std::span<const MatchRosterPlayer> players, size_t limit,
                                             const std::map<uint32_t, HeroAsset>* heroes,
                                             const std::set<uint32_t>* heroes_updating, uint32_t user_account);
std::vector<MatchRosterPlayer> roster_from_snapshot_players(std::span<const LocalSnapshotPlayer> players, size_t limit,
                                                            uint32_t first_slot, uint8_t team);

}  // namespace vv
