#pragma once
// recent_rosters.json: the last name -> SteamID64 maps of the roster bridge lines, newest
// first, with their match ids. The watcher keeps the list (console_watcher.h).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "src/log_watcher/console_events.h"
#include "src/log_watcher/log_watcher_state.h"
#include "src/records/json/record_descriptor.h"

namespace vv {

struct ArchivedRoster {
  std::optional<uint64_t> match_id;
  PlayersByName roster_map;
  uint64_t updated_epoch_s = 0;

  bool operator==(const ArchivedRoster&) const = default;
};

const json::RecordDescriptor<ArchivedRoster>& json_descriptor(const ArchivedRoster*);

inline constexpr size_t kMaxArchivedRosters = 6;

// Any failure (missing file, read error, invalid UTF-8, bad JSON, one bad record) gives an
// empty list.
std::vector<ArchivedRoster> read_roster_archive(const std::filesystem::path& path);

// The file's bytes for a list: one compact JSON array.
std::string roster_archive_text(const std::vector<ArchivedRoster>& archive);

// Gives the live state the names and SteamIDs of the first fitting archived roster; true when
// fewer roster entries lack a SteamID afterwards.
bool apply_roster_archive(LogWatcherState& state, const std::vector<ArchivedRoster>& records);

}  // namespace vv
