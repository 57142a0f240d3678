#pragma once
// One row of a player's match history, as the community API answers it and as the history
// cache and the profile cache keep it. The last four fields exist only for rows the program
// makes itself and are never written.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/records/json/array_entries.h"
#include "src/records/json/record_descriptor.h"

namespace vv {

struct MatchHistoryEntry {
  uint32_t account_id = 0;
  uint64_t match_id = 0;
  uint32_t hero_id = 0;
  uint32_t hero_level = 0;
  uint64_t start_time = 0;
  int32_t game_mode = 0;
  uint8_t player_team = 0;
  uint8_t match_result = 0;  // the winning team
  uint32_t player_kills = 0;
  uint32_t player_deaths = 0;
  uint32_t player_assists = 0;
  uint32_t net_worth = 0;
  uint32_t last_hits = 0;
  uint32_t match_duration_s = 0;
  std::optional<uint8_t> player_match_outcome;
  std::optional<uint32_t> ranked_display_badge;
  // Local rows only.
  bool is_local_pending = false;
  std::optional<std::string> pending_status;
  std::vector<uint32_t> local_end_items;
  std::optional<bool> local_outcome_won;

  bool won() const { return match_result == player_team; }
  bool operator==(const MatchHistoryEntry&) const = default;
};

const json::RecordDescriptor<MatchHistoryEntry>& json_descriptor(const MatchHistoryEntry*);

// A JSON array of rows at the reader's position; the first fault fails the whole list.
Status deserialize_match_history_entry(json::JsonSource& src, std::vector<MatchHistoryEntry>& out);
// A whole document (answer body or cache text) holding one such array.
Result<std::vector<MatchHistoryEntry>> read_match_history(std::string_view text);
// What of a damaged array of rows still reads, row by row (json::recover_json_entries).
json::RecoveredEntries<MatchHistoryEntry> recover_match_history(std::string_view bytes);

// Writes the rows as one array: compact objects with the 16 API keys in order.
void serialize_match_history_entry(json::JsonWriter& w, std::span<const MatchHistoryEntry> rows);
std::string serialize_match_history_entry(std::span<const MatchHistoryEntry> rows);

// "history_v2_{account}.json", in the `players` folder of the cache directory.
std::string history_cache_file_name(uint32_t account_id);

}  // namespace vv
