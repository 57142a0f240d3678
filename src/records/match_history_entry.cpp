/*
 * Converts match history rows between JSON and MatchHistoryEntry, with one descriptor for both
 * directions. Reading is either strict, from an open source or a whole text, or row by row through
 * the recovery function for damaged input. Writing has one function that emits into a given writer
 * and one that wraps it to return a string.
 */
#include "src/records/match_history_entry.h"

#include <fmt/format.h>

namespace vv {

const json::RecordDescriptor<MatchHistoryEntry>& json_descriptor(const MatchHistoryEntry*) {
  using T = MatchHistoryEntry;
  // Only the three ids are required. never_written() applies to the member just before it, so each
  // of the four local members carries its own call; dropping one would let that local field into
  // the written rows.
  static const auto d = json::RecordDescriptor<T>("MatchHistoryEntry")
                            .required("account_id", &T::account_id)
                            .required("match_id", &T::match_id)
                            .required("hero_id", &T::hero_id)
                            .defaulted("hero_level", &T::hero_level)
                            .defaulted("start_time", &T::start_time)
                            .defaulted("game_mode", &T::game_mode)
                            .defaulted("player_team", &T::player_team)
                            .defaulted("match_result", &T::match_result)
                            .defaulted("player_kills", &T::player_kills)
                            .defaulted("player_deaths", &T::player_deaths)
                            .defaulted("player_assists", &T::player_assists)
                            .defaulted("net_worth", &T::net_worth)
                            .defaulted("last_hits", &T::last_hits)
                            .defaulted("match_duration_s", &T::match_duration_s)
                            .defaulted("player_match_outcome", &T::player_match_outcome)
                            .defaulted("ranked_display_badge", &T::ranked_display_badge)
                            .defaulted("is_local_pending", &T::is_local_pending)
                            .never_written()
                            .defaulted("pending_status", &T::pending_status)
                            .never_written()
                            .defaulted("local_end_items", &T::local_end_items)
                            .never_written()
                            .defaulted("local_outcome_won", &T::local_outcome_won)
                            .never_written();
  return d;
}

Status deserialize_match_history_entry(json::JsonSource& src, std::vector<MatchHistoryEntry>& out) {
  // Rows are collected in a local list first, so a fault halfway leaves out as it was. On success
  // the old content of out is replaced, not appended to.
  std::vector<MatchHistoryEntry> rows;
  if (auto r = json::json_read(src, rows); !r) return r;
  out = std::move(rows);
  return {};
}

Result<std::vector<MatchHistoryEntry>> read_match_history(std::string_view text) {
  return json::read_json<std::vector<MatchHistoryEntry>>(text);
}

json::RecoveredEntries<MatchHistoryEntry> recover_match_history(std::string_view bytes) {
  return json::recover_json_entries<MatchHistoryEntry>(bytes);
}

// Leaves the writer open after the array, so the rows can be placed inside a larger document.
void serialize_match_history_entry(json::JsonWriter& w, std::span<const MatchHistoryEntry> rows) {
  w.begin_array();
  for (const auto& row : rows) json::json_write(w, row);
  w.end_array();
}

std::string serialize_match_history_entry(std::span<const MatchHistoryEntry> rows) {
  json::JsonWriter w(json::JsonLayout::Compact);
  // Picks the writer overload by its first argument. The text is taken only after that call has
  // closed the array; no rows give an empty array.
  serialize_match_history_entry(w, rows);
  return w.take();
}

// Gives the bare name, such as "history_v2_7.json" for account 7; the caller adds the folder.
std::string history_cache_file_name(uint32_t account_id) { return fmt::format("history_v2_{}.json", account_id); }

}  // namespace vv
